#include "tools/qstave/probe.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "config/CONVUNIT.h"
#include "config/ascii.h"
#include "config/client_identifier.h"
#include "messages/stage_messages.h"
#include "module/md5.h"
#include "module/module_file.h"
#include "module/module_store.h"
#include "os/file.h"
#include "os/socket.h"
#include "tools/module_check/module_check.h"
#include "tools/qstave/utf8_path.h"
#include "update/httpsend.h"
#include "update/manifest.h"

namespace fs = std::filesystem;

namespace {

// Bytes as a quoted text: printable ASCII as it is, everything else as \xNN.
std::string Quote(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  }
  return out + "\"";
}

// A message text on one line: message 3's line break as " / ".
std::string OneLine(std::string text) {
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " / ");
  return text;
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Md5Hex(std::string_view bytes) { return LowerCaseAscii(Md5UpperHex(bytes)); }

// A path of the module store, which the OS layer takes with '\\' between
// folders, as this system writes it.
std::string Shown(std::string path) {
  std::replace(path.begin(), path.end(), '\\',
               static_cast<char>(std::filesystem::path::preferred_separator));
  return path;
}

// The module file whole, opened as the library's digest check opens it.
// Throws os::OsError when it cannot be opened or read.
std::string ReadModuleFile(const std::string& path) {
  os::File file = os::File::Open(path.c_str(), os::Access::Read, os::Share::ReadWrite,
                                 os::Disposition::OpenExisting);
  std::string bytes;
  ReadFileBlocks(file, file.Size(), path.c_str(), [&](const uint8_t* data, size_t size) {
    bytes.append(reinterpret_cast<const char*>(data), size);
  });
  return bytes;
}

void PrintExchange(std::ostream& out, const THTTPSend& client, std::string_view method,
                   std::string_view url) {
  const std::string request = client.ComposeRequest(method, url);
  size_t pos = 0;
  while (pos < request.size()) {
    const size_t end = request.find("\r\n", pos);
    if (end == pos) break;
    out << "> " << request.substr(pos, end - pos) << "\n";
    pos = end + 2;
  }
  for (const auto& line : client.Reply().Headers) out << "< " << line << "\n";
}

// The host part of "host", "host:port" or "[v6]:port", for name resolution.
std::string HostName(const std::string& host) {
  if (!host.empty() && host[0] == '[') return host.substr(1, host.find(']') - 1);
  const size_t colon = host.find(':');
  return colon != std::string::npos && host.find(':', colon + 1) == std::string::npos
             ? host.substr(0, colon)
             : host;
}

// The value of the reply's header line `name` ("Location"), or "".
std::string HeaderValue(const HttpReply& reply, std::string_view name) {
  for (const std::string& line : reply.Headers) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon != name.size()) continue;
    if (LowerCaseAscii(line.substr(0, colon)) != LowerCaseAscii(std::string(name))) continue;
    const size_t value = line.find_first_not_of(" \t", colon + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

// Why a reply with this ResultCode counts as no reply, in a player's terms,
// and what to do about it. `path` is the request's path under the host.
std::string NoReplyCause(const HttpReply& reply, const std::string& what, const std::string& host,
                         const std::string& path) {
  if (reply.ResultCode == 500 && reply.Headers.empty()) {
    os::SocketAddress address;
    if (!os::ResolveHost(HostName(host), 80, &address)) {
      return "no connection for the " + what + ": the host name " + HostName(host) +
             " does not resolve; check the host built into the library (qstave inspect) and "
             "its DNS record";
    }
    return "no connection for the " + what + ": " + host +
           " resolves, but nothing accepts connections there (no web server listening on that "
           "port, or a firewall); start the server or open the port";
  }
  if (reply.ResultCode == 0) {
    return "the " + what + " reply has no HTTP status line: whatever answers at " + host +
           " is not a web server speaking HTTP/1.x";
  }
  std::string status = std::to_string(reply.ResultCode);
  if (!reply.ResultString.empty()) status += " " + reply.ResultString;
  std::string cause = "the " + what + " got status " + status + ", not 200";
  const int code = reply.ResultCode;
  if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
    const std::string location = HeaderValue(reply, "Location");
    cause += (location.empty() ? "" : " (a redirect to " + location + ")") +
             std::string(": the game never follows redirects; serve ") + path +
             " over plain HTTP at " + host + " itself, with no redirect (to https or elsewhere)";
  } else if (code == 404) {
    cause += ": the server has no " + path +
             "; publish the tree with 'qstave publish ... -o ROOT' and serve ROOT as the web "
             "root of " + host + " (tools/server/nginx-site.conf), so that ROOT" + path +
             " is the file served";
  } else if (code == 403) {
    cause += ": the server refuses " + path +
             "; make the published tree readable by the web server's user";
  }
  return cause;
}

// Why `path` cannot be read, in a few words ("no such file", "it is a folder").
std::string WhyUnreadable(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(qstave::PathOf(path), ec);
  if (!fs::exists(status)) return "there is no such file";
  if (fs::is_directory(status)) return "it is a folder";
  if (!fs::is_regular_file(status)) return "it is not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  return "reading it failed";
}

// Whether `text`, the configuration file's bytes, is other than Base64 text as
// 'qstave ini' writes it: alphabet characters in groups of four, padding only
// at the end, line ends allowed. The library skips every other byte, so a file
// written as plain text decodes to something else.
bool IsNotBase64Text(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c != '\r' && c != '\n') digits += c;
  }
  const size_t padding = digits.find('=');
  if (padding != std::string::npos && digits.find_first_not_of('=', padding) != std::string::npos) return true;
  return digits.empty() || digits.size() % 4 != 0 ||
         digits.substr(0, padding).find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") != std::string::npos;
}

// The file in `dir` whose name is `name` in any letter case, as the Windows
// loader matches it; "" when there is none.
std::string FindCaseInsensitive(const std::string& dir, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(qstave::PathOf(dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string found = it->path().filename().string();
    if (LowerCaseAscii(found) == LowerCaseAscii(name) && it->is_regular_file(ec)) return found;
  }
  return "";
}

class Probe {
 public:
  Probe(const ProbeOptions& options, std::ostream& out,
        const std::function<void(uint64_t)>& progress)
      : options_(options), out_(out), progress_(progress) {}

  ProbeResult Run() {
    // A library with the signature check and no key ends its start at once.
    if (options_.key && IsAllZero(*options_.key)) {
      out_ << "module key: none (the library was never branded with one), so the library "
              "sends nothing\n";
      Fail(kNoModuleKeyMessage, "the library has the signature check but no module key, so it "
                                "verifies no module and loads none; brand it with your key: "
                                "qstave brand --host HOST --key NAME.pub --from LIB -o qStave.dll");
      return result_;
    }
    const std::optional<std::string> identifier = ReadIdentifier();
    if (!identifier) return result_;

    const std::string base_url = BaseUrlFor(options_.host);
    out_ << "manifest request:\n";
    ManifestResult manifest = RequestManifest(base_url, *identifier);
    PrintExchange(out_, *manifest.client, kManifestMethod, ManifestUrl(base_url, *identifier));
    if (!CheckManifest(manifest)) return result_;

    const std::optional<bool> up_to_date = CompareGameModule(manifest.manifest);
    if (!up_to_date) return result_;
    if (*up_to_date) {
      Succeed(manifest.manifest, "the module in " + options_.game_dir + " is up to date");
      return result_;
    }
    // The library keeps the manifest connection open through the download.
    Download(base_url, manifest);
    return result_;
  }

 private:
  void End(int code, const std::string& outcome) {
    result_.exit_code = code;
    result_.outcome = outcome;
  }
  // Ends with the box a player gets: its texts in the report, then the
  // outcome line with the message's number and the cause.
  void Fail(FatalMessage message, const std::string& cause) {
    const MessageTexts& text = TextsOf(message);
    out_ << "a player sees: " << kFatalCaption.utf8 << ": " << OneLine(text.utf8) << "\n"
         << "  in English: " << kFatalCaption.english << ": " << OneLine(text.english) << "\n";
    End(1, MessageLabel(message) + ": " + cause);
  }
  // The message an outcome of a player's stage ends with; a success outcome
  // never reaches here.
  template <typename Outcome>
  void Fail(Outcome outcome, const std::string& cause) {
    if (const std::optional<FatalMessage> message = MessageFor(outcome)) Fail(*message, cause);
  }
  void Succeed(const Manifest& manifest, const std::string& how) {
    if (!warnings_.empty()) {
      End(2, "warning: " + warnings_.front());
      return;
    }
    const std::string start = "doHandle(" + Hex32(HexDigitsToInt(manifest.handoff_value)) + ") with " +
                              Plural(manifest.lines.size(), "payload line", "payload lines") + "; " + how;
    // What this probe could not try is never reported as a success.
    if (!not_loaded_.empty()) {
      End(2, "warning: not loaded: " + not_loaded_ + "; the rest of the start succeeds: " + start);
      return;
    }
    End(0, "success: " + start);
  }

  std::string ModulePath() const { return std::string(kBasePath) + kModuleFile.download_path; }

  // The imports a player's loader must find, then the load itself where this
  // probe can make one. `what` names the module in the causes. False when the
  // start ends here.
  bool CheckLoad(const std::string& module, const std::string& what) {
    const ModuleImports imports = ReadModuleImports(module);
    std::vector<std::string> missing;
    std::string listed;
    for (const std::string& name : imports.libraries) {
      std::string where = "Windows";
      if (!IsWindowsSystemLibrary(name)) {
        const std::string found =
            options_.game_dir.empty() ? "" : FindCaseInsensitive(options_.game_dir, name);
        where = found.empty() ? "missing" : "game folder";
        if (found.empty()) missing.push_back(name);
      }
      listed += (listed.empty() ? "" : ", ") + name + " (" + where + ")";
    }
    out_ << "imports: " << (listed.empty() ? "none" : listed) << "\n";
    if (!missing.empty()) {
      std::string names;
      for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
      Fail(HandoffOutcome::kNotLoadable, what + " imports " + names + ", which " + (missing.size() == 1 ? "is" : "are") +
                  " neither a Windows system library nor in the game folder" +
                  (options_.game_dir.empty() ? " (no --game given)" : " " + options_.game_dir) +
                  ", so the loader refuses it: ship " + (missing.size() == 1 ? "it" : "them") +
                  " in the game folder, or build the module without run-time DLLs (mingw g++: -static; "
                  "gcc: -static-libgcc)");
      return false;
    }
    if (!options_.load_module) {
      out_ << "module load: not tried (this probe cannot load a Windows module)\n";
      not_loaded_ = "this probe cannot load a Windows module, so the module's own start-up "
                    "(DllMain) is untried; 'qstave.exe probe' on Windows loads it";
      return true;
    }
    const ModuleLoad load = options_.load_module(module, options_.game_dir);
    switch (load.outcome) {
      case ModuleLoad::kLoaded:
        out_ << "module load: loaded in a process of its own, as the library loads it (its "
                "DllMain ran; doHandle was not called)\n";
        return true;
      case ModuleLoad::kNotTried:
      case ModuleLoad::kNoChild:
        out_ << "module load: not tried: " << load.detail << "\n";
        not_loaded_ = "the module's own start-up (DllMain) is untried: " + load.detail;
        return true;
      case ModuleLoad::kRefused:
        Fail(HandoffOutcome::kNotLoadable, what + " does not load: the loader refuses it (" + load.detail +
                    "): its DllMain failed (returned FALSE, or raised an exception the loader "
                    "caught), or a library it imports, or one of theirs, is missing");
        return false;
      case ModuleLoad::kNoEntryPoint:
        Fail(HandoffOutcome::kNoEntryPoint, what + " loads, but GetProcAddress finds no doHandle in it");
        return false;
      case ModuleLoad::kHung:
        End(1, "hang: " + what + " does not finish loading (" + load.detail +
                   "): its DllMain never returns, and a player's game waits for good with "
                   "the splash on screen, no message box");
        return false;
      case ModuleLoad::kCrashed:
        End(1, "crash: loading " + what + " ends the process (" + load.detail +
                   "): a player's game closes without a message box");
        return false;
    }
    return true;
  }

  // Says whether `bytes` carry a signature and, with a key, whether it
  // verifies, binds the manifest and is not below `least_sequence`; the
  // check's result when there is a key.
  std::optional<SignatureCheck> ReportSignature(const std::string& bytes, const Manifest& manifest,
                                                uint64_t least_sequence) {
    out_ << "signature: " << (HasSignatureTrailer(bytes) ? "present" : "none");
    if (!options_.key) {
      out_ << (HasSignatureTrailer(bytes) ? ", not checked (no key: give --key)\n" : "\n");
      return std::nullopt;
    }
    SignedFacts facts;
    const SignatureCheck signature = CheckModuleSignature(bytes, *options_.key, &facts);
    signed_sequence_ = 0;
    if (signature == SignatureCheck::kValid) {
      signed_sequence_ = facts.sequence;
      out_ << ", verifies with key " << ModuleKeyHex(*options_.key) << ", sequence "
           << facts.sequence
           << ((facts.flags & kPayloadUnbound) != 0 ? ", payload lines not signed" : "") << "\n";
    } else {
      out_ << (signature == SignatureCheck::kMissing ? ", so nothing verifies with key "
                                                     : ", does not verify with key ")
           << ModuleKeyHex(*options_.key) << "\n";
    }
    if (signature != SignatureCheck::kValid) return signature;
    return CheckSignedFacts(facts, manifest.handoff_value, manifest.lines, least_sequence);
  }

  // The cause of a message 6 for a module a keyed library refuses.
  std::string NotSignedCause(SignatureCheck check) const {
    const std::string key = " with key " + ModuleKeyHex(*options_.key);
    switch (check) {
      case SignatureCheck::kMissing:
        return "carries no signature" + key;
      case SignatureCheck::kFormerFormat:
        return "carries a signature of an earlier format, which keyed libraries no longer "
               "accept (publish it again with --sign)";
      case SignatureCheck::kOtherManifest:
        return "was signed for another handoff value or other payload lines than the manifest "
               "holds (publish module and manifest together with --sign; --unbound-payload "
               "when the server makes payload lines per player)";
      case SignatureCheck::kOlder:
        return "is sequence " + std::to_string(signed_sequence_) +
               ", older than the module in the game folder (sequence " +
               std::to_string(held_sequence_) + "; publish with a higher --sequence)";
      case SignatureCheck::kValid:
      case SignatureCheck::kWrong:
        break;
    }
    return "has a signature that does not verify" + key;
  }

  std::optional<std::string> ReadIdentifier() {
    std::optional<std::string> identifier;
    try {
      identifier = ReadClientIdentifier(options_.ini_path.c_str());
    } catch (const std::exception&) {
      Fail(kConfigurationStageMessage, options_.ini_path + " cannot be opened or read: " +
                                           WhyUnreadable(options_.ini_path) + "; write it with 'qstave ini IDENTIFIER -o " +
                                           options_.ini_path + "'");
      return std::nullopt;
    }
    if (!identifier) {
      std::ifstream in(options_.ini_path, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Fail(kConfigurationStageMessage,
           options_.ini_path + " decodes to bytes without a TAB, so it names no client identifier" +
               (IsNotBase64Text(text) ? std::string(": the file is not Base64 text (the library "
                                                    "skips what is not), ")
                                      : std::string(": ")) +
               "write it with 'qstave ini IDENTIFIER -o " + options_.ini_path + "'");
      return std::nullopt;
    }
    out_ << "client identifier: " << Quote(*identifier) << " (from " << options_.ini_path << ")\n";
    return identifier;
  }

  bool CheckManifest(const ManifestResult& result) {
    const HttpReply& reply = result.client->Reply();
    if (result.outcome == ManifestOutcome::kNotOk) {
      Fail(result.outcome, NoReplyCause(reply, "manifest request", options_.host,
                                        std::string(kBasePath) + kManifestScript));
      return false;
    }
    const std::string text = DecodeResponseBody(reply.Document);
    const bool scrambled = !reply.Document.empty() && reply.Document[0] == 'z';
    out_ << "manifest body: " << Plural(reply.Document.size(), "byte", "bytes")
         << (scrambled ? ", scrambled form" : ", plain form") << ", declared size "
         << reply.DownloadSize << "\n";
    const Manifest& manifest = result.manifest;
    switch (result.outcome) {
      case ManifestOutcome::kTooFewLines: {
        const size_t lines = SplitManifestLines(text).size();
        Fail(result.outcome, "the manifest has " + Plural(lines, "line", "lines") +
                    "; a player needs the handoff value and the module digest" +
                    (scrambled && text.empty() ? " (the scrambled body decodes to nothing)" : ""));
        return false;
      }
      case ManifestOutcome::kEmptyKeyLine:
        Fail(result.outcome, manifest.handoff_value.empty()
                                 ? "the manifest's first line, the handoff value, is empty"
                                 : "the manifest's second line, the module digest, is empty");
        return false;
      case ManifestOutcome::kOk:
      case ManifestOutcome::kNotOk:
        break;
    }
    const uint32_t handoff = HexDigitsToInt(manifest.handoff_value);
    out_ << "handoff value: " << Quote(manifest.handoff_value) << " = " << handoff << " ("
         << Hex32(handoff) << ")\n";
    out_ << "module digest: " << Quote(manifest.module_digest) << "\n";
    out_ << "payload lines: " << manifest.lines.size() << "\n";
    for (size_t i = 0; i < manifest.lines.size(); ++i) {
      out_ << "  " << i + 1 << ": " << Quote(manifest.lines[i]) << "\n";
    }
    if (manifest.handoff_value.rfind("\xEF\xBB\xBF", 0) == 0) {
      warnings_.push_back("the manifest starts with a UTF-8 byte order mark (EF BB BF) before the "
                          "handoff value, so doHandle gets " + Hex32(handoff) +
                          ": save the manifest without a BOM, or write it with 'qstave publish'");
    } else if (handoff == 0 && manifest.handoff_value.find_first_not_of('0') != std::string::npos) {
      warnings_.push_back("the handoff value " + Quote(manifest.handoff_value) +
                          " is not hex, so doHandle gets 0");
    }
    if (manifest.module_digest.size() != 32 ||
        manifest.module_digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
      out_ << "note: the module digest is not 32 hex digits, so no module file can match it\n";
    }
    return true;
  }

  // true: the game folder's module matches; false: an update runs; nullopt:
  // the start ends here.
  std::optional<bool> CompareGameModule(const Manifest& manifest) {
    if (options_.game_dir.empty()) {
      out_ << "game folder: none given, so the module is missing and an update runs\n";
      return false;
    }
    const std::string file = ModuleStorePath(options_.game_dir, kModuleFile.path);
    const std::string shown = Shown(file);
    const std::string store = Shown(ModuleStorePath(options_.game_dir, kModuleFile.directory));
    // The library's own look at the store, without making the folder.
    const StoreEntry entry = LookAtModuleStore(options_.game_dir, false);
    switch (entry) {
      case StoreEntry::kFolderBlocked:
        Fail(OutcomeWithoutModuleFile(entry),
             store + " is a file, so the module store cannot be made");
        return std::nullopt;
      case StoreEntry::kFolderAsFile:
        // The update fails when it creates the file, after its size check.
        folder_as_module_file_ = true;
        out_ << "game module: " << shown << " is a folder, so an update runs and cannot write it\n";
        return false;
      case StoreEntry::kNoFolder:
        out_ << "game module: " << store << " is missing; a player's start makes it and an update runs\n";
        return false;
      case StoreEntry::kNoModuleFile:
        out_ << "game module: " << shown << " is missing, so an update runs\n";
        return false;
      case StoreEntry::kModuleFile:
        break;
    }
    std::string bytes;
    try {
      bytes = ReadModuleFile(file);
    } catch (const std::exception&) {
      Fail(kDigestCheckMessage, shown + " cannot be opened or read: " + WhyUnreadable(file) +
                                    " (another program may hold it open without sharing)");
      return std::nullopt;
    }
    const std::string digest = Md5Hex(bytes);
    const bool match = digest == manifest.module_digest;
    out_ << "game module: " << shown << ", MD5 " << digest
         << (match ? ", matches the manifest\n" : ", differs from the manifest, so an update runs\n");
    const std::optional<SignatureCheck> signature = ReportSignature(bytes, manifest, 0);
    held_sequence_ = signed_sequence_;  // 0 unless its signature verifies
    if (!match) return false;
    if (signature && *signature != SignatureCheck::kValid) {
      Fail(StoreOutcome::kNotSigned,
           "the module in " + options_.game_dir + " matches the manifest but " +
               NotSignedCause(*signature) + ", so a library built with that key does not load it");
      return std::nullopt;
    }
    const ModuleCheck check = CheckModuleImage(bytes);
    if (!check.ok) {
      Fail(HandoffOutcome::kNotLoadable,
           "the module in " + options_.game_dir + " matches the manifest but is not loadable: " +
                  check.reason);
      return std::nullopt;
    }
    if (!CheckLoad(bytes, "the module in " + options_.game_dir)) return std::nullopt;
    return true;
  }

  void Download(const std::string& base_url, const ManifestResult& manifest) {
    if (manifest.client->Reply().DownloadSize <= 0) {
      Fail(UpdateOutcome::kNoDeclaredSize,
           "the manifest reply declares no Content-Length, so every update fails");
      return;
    }
    if (folder_as_module_file_) {
      Fail(kUpdateStageMessage, Shown(ModuleStorePath(options_.game_dir, kModuleFile.path)) +
                                    " is a folder, so the update cannot write the module");
      return;
    }
    const std::string url = base_url + kModuleFile.download_path;
    THTTPSend client;
    client.OnReceive = progress_;
    out_ << "module download:\n";
    const bool complete = client.SendRequest("GET", url);
    PrintExchange(out_, client, "GET", url);
    const HttpReply& reply = client.Reply();
    if (!complete) {
      // A keyed library checks the body before it touches the file.
      const std::string left = options_.key ? ", so players' module file is left as it was"
                                            : ", so players' module file is left empty";
      // Keyed, the body's check refuses it; unkeyed, the file is left short
      // and fails at the load.
      const FatalMessage download_failed = *(options_.key ? MessageFor(UpdateOutcome::kNotSigned)
                                                          : MessageFor(HandoffOutcome::kNotLoadable));
      if (reply.ResultCode == 500 && reply.Headers.empty()) {
        Fail(download_failed, NoReplyCause(reply, "module download", options_.host, ModulePath()) + left);
      } else {
        Fail(download_failed, "the module download was cut short after " +
                    Plural(reply.Document.size(), "byte", "bytes") + left);
      }
      return;
    }
    const std::string digest = Md5Hex(reply.Document);
    out_ << "downloaded: " << Plural(reply.Document.size(), "byte", "bytes") << ", MD5 " << digest
         << (digest == manifest.manifest.module_digest ? ", matches the manifest\n"
                                                       : ", differs from the manifest\n");
    const std::optional<SignatureCheck> signature =
        ReportSignature(reply.Document, manifest.manifest, held_sequence_);
    if (signature && *signature != SignatureCheck::kValid) {
      Fail(UpdateOutcome::kNotSigned, "the downloaded module " + NotSignedCause(*signature) +
                  ", so a library built with that key keeps players' module file as it was");
      return;
    }
    const ModuleCheck check = CheckModuleImage(reply.Document);
    if (!check.ok) {
      if (reply.ResultCode != 200) {
        Fail(HandoffOutcome::kNotLoadable, NoReplyCause(reply, "module download", options_.host, ModulePath()) +
                    "; players' module file becomes that reply and fails to load");
      } else {
        Fail(HandoffOutcome::kNotLoadable, "the downloaded module is not loadable: " + check.reason);
      }
      return;
    }
    out_ << "module check: a 32-bit library exporting doHandle\n";
    if (!CheckLoad(reply.Document, "the downloaded module")) return;
    if (reply.ResultCode != 200) {
      warnings_.push_back(NoReplyCause(reply, "module download", options_.host, ModulePath()) +
                          ", but its body is a loadable module");
    }
    if (digest != manifest.manifest.module_digest) {
      warnings_.insert(warnings_.begin(),
                       "the downloaded module's MD5 differs from the manifest: players download it "
                       "on every start");
    }
    Succeed(manifest.manifest,
            "the module is downloaded (" + Plural(reply.Document.size(), "byte", "bytes") + ")");
  }

  const ProbeOptions& options_;
  std::ostream& out_;
  const std::function<void(uint64_t)>& progress_;
  std::vector<std::string> warnings_;
  bool folder_as_module_file_ = false;  // a folder has the module file's name
  std::string not_loaded_;  // why the module was not loaded, when it was not
  ProbeResult result_;
  uint64_t signed_sequence_ = 0;  // of the last module reported, when its signature verifies
  uint64_t held_sequence_ = 0;    // of the game folder's module, when it verifies
};

}  // namespace

ProbeResult RunProbe(const ProbeOptions& options, std::ostream& out,
                     const std::function<void(uint64_t)>& progress) {
  return Probe(options, out, progress).Run();
}
