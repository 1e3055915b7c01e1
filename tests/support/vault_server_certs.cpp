// Test fixtures made outside the server: gzip bodies for scripted replies, and a throw-away CA
// with server and client certificates, made with the openssl tool.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/run.h"
#include "support/vault_server.h"

namespace testsupport {

// Builds a gzip stream in one pass: windowBits 31 (15 plus 16) makes zlib write a gzip header and
// trailer instead of a zlib one. The output buffer is sized by deflateBound, so a single deflate
// call with Z_FINISH should fit everything. The buffer is then cut down to total_out, the bytes
// actually written.
std::string gzipText(const std::string& text) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Checked only after deflateEnd, so the stream's memory is freed even when compression did not
  // finish.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

namespace {

// Runs the openssl tool through run(): found in PATH, with the clean environment, /dev/null as
// input and a fresh temporary working directory. Every path passed in must therefore be absolute.
// A non-zero exit, including a kill after the timeout, throws with the full command line and the
// tool's standard error.
void openssl(const std::vector<std::string>& args) {
  RunOptions options;
  options.program = "openssl";
  options.args = args;
  RunResult result = run(options);
  if (result.exitCode != 0) {
    std::string command = "openssl";
    for (const auto& a : args) command += " " + a;
    throw std::runtime_error(command + " failed (exit " + std::to_string(result.exitCode) +
                             "): " + result.err);
  }
}

// A new P-256 key left unencrypted by -nodes, so openssl never asks for a passphrase; it could not
// get one anyway, since its standard input is /dev/null.
const std::vector<std::string> kNewEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                            "-nodes"};

void writeFile(const std::string& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

// Signs the request `request` with the CA, giving a certificate with the extensions of
// `section` in `config`.
void signWithCa(const TestCa& ca, const std::string& request, const std::string& config,
                const std::string& section, const std::string& certFile) {
  // The serial comes from random_device with the low bit forced on, so it is never zero.
  openssl({"x509", "-req", "-in", request, "-CA", ca.caFile, "-CAkey", ca.caKeyFile, "-set_serial",
           std::to_string(std::random_device{}() | 1u), "-days", "1", "-extfile", config, "-extensions",
           section, "-out", certFile});
}

}  // namespace

// Writes one config, then makes a self-signed CA with the ca_ext extensions, then a server key and
// request, and signs that request with server_ext. The CA must exist before signing, because
// signWithCa reads caFile and caKeyFile.
TestCa makeTestCa(const std::string& dir, const std::string& serverNames) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  // Made absolute because openssl runs in its own temporary working directory, where a relative
  // path would point elsewhere.
  std::string base = fs::absolute(dir).string();
  std::string config = base + "/openssl.cnf";
  writeFile(config,
            "[req]\n"
            "distinguished_name = dn\n"
            "prompt = no\n"
            "[dn]\n"
            "CN = secrex test\n"
            "[ca_ext]\n"
            "basicConstraints = critical,CA:TRUE\n"
            "keyUsage = critical,keyCertSign,cRLSign\n"
            "subjectKeyIdentifier = hash\n"
            "[server_ext]\n"
            "basicConstraints = critical,CA:FALSE\n"
            "keyUsage = critical,digitalSignature,keyEncipherment\n"
            "extendedKeyUsage = serverAuth\n"
            "subjectAltName = " +
                serverNames +
                "\n"
                "subjectKeyIdentifier = hash\n"
                "authorityKeyIdentifier = keyid,issuer\n");
  // Aggregate order matters here: caFile, certFile, keyFile, then caKeyFile.
  TestCa ca{base + "/ca.pem", base + "/server.pem", base + "/server.key", base + "/ca.key"};
  std::string request = base + "/server.csr";

  // Here -subj replaces the config's CN with the CA's own name.
  std::vector<std::string> caArgs = {"req", "-x509", "-config", config, "-extensions", "ca_ext"};
  caArgs.insert(caArgs.end(), kNewEcKey.begin(), kNewEcKey.end());
  caArgs.insert(caArgs.end(),
                {"-keyout", ca.caKeyFile, "-out", ca.caFile, "-days", "1", "-subj", "/CN=secrex test CA"});
  openssl(caArgs);

  std::vector<std::string> requestArgs = {"req", "-new", "-config", config};
  requestArgs.insert(requestArgs.end(), kNewEcKey.begin(), kNewEcKey.end());
  requestArgs.insert(requestArgs.end(), {"-keyout", ca.keyFile, "-out", request, "-subj", "/CN=localhost"});
  openssl(requestArgs);

  signWithCa(ca, request, config, "server_ext", ca.certFile);
  return ca;
}

// Expects `ca` from makeTestCa, whose caFile and caKeyFile must still exist on disk to sign this
// request.
ClientCert makeClientCert(const TestCa& ca, const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::string base = fs::absolute(dir).string();
  // Named apart from the CA's files, so both can share one folder.
  std::string config = base + "/client.cnf", request = base + "/client.csr";
  writeFile(config,
            "[req]\n"
            "distinguished_name = dn\n"
            "prompt = no\n"
            "[dn]\n"
            "CN = secrex test client\n"
            "[client_ext]\n"
            "basicConstraints = critical,CA:FALSE\n"
            "keyUsage = critical,digitalSignature\n"
            "extendedKeyUsage = clientAuth\n"
            "subjectKeyIdentifier = hash\n"
            "authorityKeyIdentifier = keyid,issuer\n");
  ClientCert cert{base + "/client.pem", base + "/client.key"};
  std::vector<std::string> requestArgs = {"req", "-new", "-config", config};
  requestArgs.insert(requestArgs.end(), kNewEcKey.begin(), kNewEcKey.end());
  requestArgs.insert(requestArgs.end(),
                     {"-keyout", cert.keyFile, "-out", request, "-subj", "/CN=secrex test client"});
  openssl(requestArgs);
  signWithCa(ca, request, config, "client_ext", cert.certFile);
  return cert;
}

}  // namespace testsupport
