// An HTTP/2 server over TLS that answers listings the way the key/value engine does, for the row
// that shows a walk's listings sharing one connection. It runs the client itself, so that the test
// needs no server in the background:
//
//   node h2_listing_server.js CERT KEY -- PROGRAM ARG...
//
// PROGRAM gets VAULT_ADDR of this server (the rest of its environment is this one's). The tree is
// secret/tree/f0/ .. f9/, each holding the secret "s"; every reply waits 50 ms, so that listings
// sent side by side overlap. HTTP/1.1 is answered too (a client without HTTP/2). Prints
//   sessions N      HTTP/2 connections
//   http1 N         requests over HTTP/1.1
//   overlap N       the most HTTP/2 requests in progress at once on one connection
//   exit N          the program's exit status
// then a line "--" and the program's standard output; its standard error goes to this one's.
'use strict';
const http2 = require('http2');
const fs = require('fs');
const {spawn} = require('child_process');

const [cert, key, dashes, program, ...args] = process.argv.slice(2);
if (dashes !== '--' || !program) {
  console.error('usage: node h2_listing_server.js CERT KEY -- PROGRAM ARG...');
  process.exit(2);
}

let sessions = 0, http1 = 0, overlap = 0;
const keysOf = (path) => {
  if (/^\/v1\/secret\/tree\/?\?list=true$/.test(path)) return [...Array(10).keys()].map((i) => `f${i}/`);
  if (/^\/v1\/secret\/tree\/f\d\/?\?list=true$/.test(path)) return ['s'];
  return null;
};
const answer = (path, respond) => {
  const keys = keysOf(path);
  setTimeout(() => respond(keys ? 200 : 404, JSON.stringify(keys ? {data: {keys}} : {errors: []})), 50);
};

const server =
    http2.createSecureServer({cert: fs.readFileSync(cert), key: fs.readFileSync(key), allowHTTP1: true});
server.on('session', (session) => {
  sessions++;
  session.active = 0;
});
server.on('request', (req, res) => {
  const session = req.stream && req.stream.session;
  if (req.httpVersionMajor === 2 && session) {
    session.active++;
    overlap = Math.max(overlap, session.active);
  } else {
    http1++;
  }
  answer(req.url, (status, body) => {
    if (req.httpVersionMajor === 2 && session) session.active--;
    res.writeHead(status, {'content-type': 'application/json'});
    res.end(body);
  });
});
server.listen(0, '127.0.0.1', () => {
  const env = {...process.env, VAULT_ADDR: `https://127.0.0.1:${server.address().port}`};
  const child = spawn(program, args, {env, stdio: ['ignore', 'pipe', 'inherit']});
  let out = '';
  child.stdout.on('data', (data) => (out += data));
  child.on('close', (code, signal) => {
    process.stdout.write(`sessions ${sessions}\nhttp1 ${http1}\noverlap ${overlap}\n`);
    process.stdout.write(`exit ${code === null ? 128 : code}\n--\n${out}`);
    process.exit(0);
  });
});
