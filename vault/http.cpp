#include "vault/http.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/command.h"
#include "cli/quote.h"
#include "cli/settings.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "vault/clientenv.h"
#include "vault/kv.h"
#include "vault/request.h"
#include "vault/transport.h"

namespace vault {
namespace {

// How many times a write that another writer overtook is read, changed and sent again.
constexpr int kOvertakenRetries = 3;

Failure noDataObject(const std::string& path) {
  return Error{200, "the reply to the read of " + path + " held no data object"};
}

// The reply to a read of `path` answered with 200, entered at its data object (on a versioned
// mount, the object around the secret). A body that is no object reads as an empty one, which has
// no data object either.
GetTextResult dataOfReply(const std::string& path, std::string&& body) {
  SecretText reply;
  reply.read(std::move(body));
  if (!reply.enter("data")) return {std::nullopt, noDataObject(path), std::nullopt};
  return {std::move(reply), std::nullopt, std::nullopt};
}

// A read reply of a versioned mount that gives no version a write could name (see
// readVersionOf): refused, since the write based on it would go without its check. (No status
// in it: a 404 with a bad version must not pass for a secret that is not found.)
Failure noUsableVersion(const std::string& path, const std::string& shown) {
  return Failure("the reply to the read of " + path + " gave " +
                 (shown.empty() ? "no version" : "version " + cli::escapedText(shown)) +
                 ", where a write based on it needs a positive whole number");
}

GetTextResult readVersioned(const std::string& path, const std::string& mount) {
  HttpResult result = sendVault("GET", versionedDataPath(path, mount), nullptr);
  if (!result.response) return {std::nullopt, Failure(result.error), std::nullopt};
  HttpResponse& response = *result.response;
  switch (response.status) {
    case 200: {
      GetTextResult read = dataOfReply(path, std::move(response.body));
      if (!read.secret) return read;
      SecretText& reply = *read.secret;
      ReadVersion version = readVersionOf(reply);
      if (!version.version) return {std::nullopt, noUsableVersion(path, version.shown), std::nullopt};
      std::optional<std::string_view> inner = reply.rawMember("data");
      if (!inner) return {std::nullopt, noDataObject(path), version.version};
      // A deleted or destroyed latest version reads as no data: the secret is gone.
      if (inner->starts_with("null")) return {std::nullopt, notFound(path), version.version};
      if (!reply.enter("data")) return {std::nullopt, noDataObject(path), version.version};
      return {std::move(reply), std::nullopt, version.version};
    }
    case 204:
      // The engine never answers a read so; a secret without a version cannot be written back.
      return {std::nullopt, noUsableVersion(path, ""), std::nullopt};
    case 404: {
      // A path never written has no "data"; a deleted latest version still counts, and the next
      // write must name it.
      SecretText reply;
      reply.read(std::move(response.body));
      if (!reply.enter("data")) return {std::nullopt, notFound(path), 0};
      ReadVersion version = readVersionOf(reply);
      if (!version.version) return {std::nullopt, noUsableVersion(path, version.shown), std::nullopt};
      return {std::nullopt, notFound(path), version.version};
    }
    default:
      return {std::nullopt, refusal(response), std::nullopt};
  }
}

// What a write sends: the secret's JSON text whole, or the secret, laid out as it is sent.
struct WriteBody {
  std::string* text = nullptr;
  const SecretText* secret = nullptr;

  bool empty() const { return text ? text->empty() : secret->empty(); }
};

// A secret's text made for the request body as it is sent, a part at a time.
class LaidOutBody final : public BodySource {
 public:
  LaidOutBody(const SecretText& secret, WriteBodyWrap wrap)
      : layout_(secret, std::move(wrap.before), std::move(wrap.after)) {}

  std::size_t size() override { return layout_.size(); }
  void rewind() override {
    layout_.rewind();
    part_.clear();
    sent_ = 0;
  }
  std::size_t read(char* into, std::size_t room) override {
    if (sent_ == part_.size()) {
      part_.clear();
      sent_ = 0;
      if (!layout_.next(part_, kTextPartSize)) return 0;
    }
    std::size_t n = std::min(room, part_.size() - sent_);
    std::memcpy(into, part_.data() + sent_, n);
    sent_ += n;
    return n;
  }

 private:
  JsonObjectLayout layout_;
  std::string part_;
  std::size_t sent_ = 0;
};

HttpResult postBody(const std::string& path, WriteBody body) {
  if (!body.secret) return sendVault("POST", path, body.text);
  LaidOutBody laidOut(*body.secret, WriteBodyWrap{});
  return sendVault("POST", path, nullptr, &laidOut);
}

// The same on a versioned mount, where the body is wrapped (see wrapWriteBody).
HttpResult postVersionedBody(const std::string& dataPath, WriteBody body, std::optional<long long> cas) {
  if (body.secret) {
    LaidOutBody laidOut(*body.secret, writeBodyWrap(cas));
    return sendVault("POST", dataPath, nullptr, &laidOut);
  }
  std::size_t textSize = body.text->size();
  wrapWriteBody(*body.text, cas);
  HttpResult result = sendVault("POST", dataPath, body.text);
  unwrapWriteBody(*body.text, textSize);
  return result;
}

// The refusal of a delete by version number: the policy may allow DELETE on the data path (which
// removes whatever version is the latest) but not this endpoint. The latest version is not
// deleted in its place, since it may be one that another writer made after this run's read.
Failure deleteRefused(const std::string& path, const std::string& deletePath, long long version,
                      const HttpResponse& response) {
  Failure refused = refusal(response);
  return Error{response.status, "deleting version " + std::to_string(version) + " of " + path +
                                    " was refused: " + refused.error()->Message +
                                    "; the token needs the \"update\" capability on " + deletePath +
                                    " (nothing else is deleted in its place: the latest version may be "
                                    "another writer's)"};
}

// Deletes the secret on a versioned mount by deleting `version`, the one this run read, and only
// that one. Should another writer have made a newer version in between, that version is left as
// it is, and the delete is reported overtaken when it holds data: the caller reads it and makes
// its change again (see UpdateSecret). Whether there is one is learned by reading the latest
// version afterwards, the one round trip added to the delete: the delete's own reply says
// nothing, and the read needs no capability beyond what the run already used.
std::optional<Failure> deleteVersionRead(const std::string& path, const std::string& mount, long long version) {
  if (version == 0) return std::nullopt;  // never written: nothing to delete
  const std::string deletePath = versionedDeletePath(path, mount);
  std::string body = deleteVersionBody(version);
  HttpResult result = sendVault("POST", deletePath, &body);
  if (!result.response) return Failure(result.error);
  HttpResponse& response = *result.response;
  if (response.status == 403) return deleteRefused(path, deletePath, version, response);
  if (response.status != 200 && response.status != 204) return Failure(writeRefusal(response));

  GetTextResult latest = readVersioned(path, mount);
  if (latest.secret) {
    if (*latest.version <= version) return std::nullopt;
    return Failure(Error{200, "version " + std::to_string(*latest.version) + " of " + path +
                                  " was written after version " + std::to_string(version)},
                   true);
  }
  // Deleted (or destroyed) as the latest version: the secret is gone, as asked.
  if (latest.failure->isNotFound()) return std::nullopt;
  return Failure("deleted version " + std::to_string(version) + " of " + path +
                 ", but could not read it back to learn whether another writer made a newer one: " +
                 latest.failure->text());
}

// Writes the secret (deletes it when it is empty) on a versioned mount.
std::optional<Failure> writeVersioned(const std::string& path, const std::string& mount, WriteBody body,
                                      std::optional<long long> basis) {
  if (!basis) {
    GetTextResult current = readVersioned(path, mount);
    if (current.failure && !current.failure->isNotFound()) return current.failure;
    basis = current.version;
  }
  if (body.empty()) return deleteVersionRead(path, mount, basis.value_or(0));
  HttpResult result = postVersionedBody(versionedDataPath(path, mount), body, basis);
  if (!result.response) return Failure(result.error);
  HttpResponse& response = *result.response;
  // The engine answers a write with the new version's metadata (200).
  if (response.status == 200 || response.status == 204) return std::nullopt;
  return Failure(writeRefusal(response), isCasMismatch(response.status, response.body));
}

std::optional<Failure> writeBody(const std::string& path, WriteBody body, std::optional<long long> basis) {
  std::optional<KnownMount> known = versionedMountFor(path);
  if (known && known->remembered) {
    // Nothing is written through a remembered mount before a read through it has shown the
    // versioned engine; the version read is then the write's basis.
    GetTextResult current = readVersioned(path, known->mount);
    if (current.secret) {
      confirmMount(known->mount);
      if (!basis) basis = current.version;
    } else {
      forgetRememberedMount(known->mount);
      known.reset();
    }
  }
  std::optional<std::string> mount;
  if (known) mount = known->mount;
  if (!mount) {
    HttpResult result = body.empty() ? sendVault("DELETE", path, nullptr) : postBody(path, body);
    if (!result.response) return Failure(result.error);
    HttpResponse& response = *result.response;
    if (!isVersionedMountReply(response.status, response.body)) {
      if (response.status == 204) return std::nullopt;
      return Failure(writeRefusal(response));
    }
    MountLookup lookup = learnMount(path);
    if (!lookup.mount) return Failure(lookup.error);
    mount = lookup.mount;
  }
  return writeVersioned(path, *mount, body, basis);
}

Failure overtakenTooOften(const std::string& path) {
  return Failure("gave up writing " + path + ": another writer changed it before each of " +
                 std::to_string(kOvertakenRetries + 1) + " tries");
}

}  // namespace

GetTextResult GetSecretText(const std::string& path) {
  if (std::optional<KnownMount> known = versionedMountFor(path)) {
    GetTextResult read = readVersioned(path, known->mount);
    if (!known->remembered) return read;
    if (read.secret) {
      confirmMount(known->mount);
      return read;
    }
    forgetRememberedMount(known->mount);
  }
  HttpResult result = sendVault("GET", path, nullptr);
  if (!result.response) return {std::nullopt, Failure(result.error), std::nullopt};
  HttpResponse& response = *result.response;
  switch (response.status) {
    case 200:
      return dataOfReply(path, std::move(response.body));
    case 204:
      return {SecretText{}, std::nullopt, std::nullopt};
    case 404: {
      if (!isVersionedMountReply(response.status, response.body))
        return {std::nullopt, notFound(path), std::nullopt};
      MountLookup lookup = learnMount(path);
      if (!lookup.mount) return {std::nullopt, Failure(lookup.error), std::nullopt};
      return readVersioned(path, *lookup.mount);
    }
    default:
      return {std::nullopt, refusal(response), std::nullopt};
  }
}

GetResult GetSecret(const std::string& path) {
  GetTextResult read = GetSecretText(path);
  GetResult result{std::nullopt, std::move(read.failure), read.version};
  if (read.secret) result.secret = std::move(*read.secret).takeObject();
  return result;
}

std::optional<Failure> PostSecret(const std::string& path, const SecretData& secret,
                                  std::optional<long long> basis) {
  std::string text = secret.empty() ? std::string() : writeJson(secret);
  return writeBody(path, {&text, nullptr}, basis);
}

std::optional<Failure> PostSecret(const std::string& path, const SecretText& secret,
                                  std::optional<long long> basis) {
  return writeBody(path, {nullptr, &secret}, basis);
}

std::optional<Failure> UpdateSecret(const std::string& path, bool createMissing, const SecretChange& change) {
  SecretText carried;  // after an overtaken write: its changes, for the next try
  for (int attempt = 0;; ++attempt) {
    GetTextResult current = GetSecretText(path);
    SecretText secret;
    if (current.secret)
      secret = std::move(*current.secret);
    else if (!createMissing || !current.failure->isNotFound())
      return current.failure;
    if (attempt == 0) {
      if (std::optional<Failure> failed = change(secret)) return failed;
    } else {
      secret.takeChangesFrom(std::move(carried));
      // The newer version already is as this run would leave it (the key delete was to remove is
      // not in it): it stays exactly as its writer made it, and nothing is written.
      if (!secret.changesAnything()) return std::nullopt;
    }
    std::optional<Failure> failure = PostSecret(path, secret, current.version);
    // Only a versioned mount (where the read gives a version) can refuse a write as overtaken.
    if (!failure || !failure->isOvertaken()) return failure;
    if (attempt == kOvertakenRetries) return overtakenTooOften(path);
    // Only the changes are carried: the text read goes before the next read comes in.
    carried.takeChangesFrom(std::move(secret));
  }
}

std::optional<Failure> ReplaceSecret(const std::string& path, SecretData&& secret) {
  std::string text = secret.empty() ? std::string() : writeJson(std::move(secret));
  for (int attempt = 0;; ++attempt) {
    // Without a basis, a versioned mount is asked for its latest version at each try.
    std::optional<Failure> failure = writeBody(path, {&text, nullptr}, std::nullopt);
    if (!failure || !failure->isOvertaken()) return failure;
    if (attempt == kOvertakenRetries) return overtakenTooOften(path);
  }
}

}  // namespace vault
