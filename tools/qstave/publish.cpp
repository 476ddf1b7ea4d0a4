#include "tools/qstave/publish.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "config/ascii.h"
#include "config/base64.h"
#include "module/md5.h"
#include "module/module_file.h"
#include "update/manifest.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFillerSize = 10;
constexpr uint8_t kFirstFillerPosition = 66;  // the key position whose key byte is filler[0]

bool IsHexDigit(char c) {
  const char u = UpperAscii(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

std::string DescribeByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex = "0x";
  hex += kDigits[b >> 4];
  hex += kDigits[b & 15];
  if (b > ' ' && b < 0x7F) return "'" + std::string(1, c) + "' (" + hex + ")";
  return hex;
}

bool WriteFile(const fs::path& path, const std::string& bytes, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// Only what publish writes: l2/stave/npgmup.php and l2/stave/rxm/qStave.des.
bool IsPublishedTree(const fs::path& root) {
  const auto only = [](const fs::path& dir, std::initializer_list<const char*> names) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      bool known = false;
      for (const char* name : names) known = known || entry.path().filename() == name;
      if (!known) return false;
    }
    return !ec;
  };
  return only(root, {"l2"}) && only(root / "l2", {"stave"}) &&
         only(root / "l2" / "stave", {kManifestScript, "rxm"}) &&
         only(root / "l2" / "stave" / "rxm", {"qStave.des"});
}

// A sibling of `root` that does not exist yet.
fs::path FreshSibling(const fs::path& root, const char* what) {
  for (unsigned n = 0;; ++n) {
    fs::path candidate = root;
    candidate += "." + std::string(what) + (n == 0 ? "" : "-" + std::to_string(n));
    std::error_code ec;
    if (!fs::exists(candidate, ec) && !ec) return candidate;
  }
}

}  // namespace

std::string CheckHandoffValue(std::string_view value) {
  if (value.empty()) return "the handoff value is empty: players would get message 3";
  for (size_t i = 0; i < value.size(); ++i) {
    if (!IsHexDigit(value[i])) {
      return "the handoff value is not hex: byte " + std::to_string(i + 1) + ", " +
             DescribeByte(value[i]) + ", is not a hex digit, so doHandle would get 0";
    }
  }
  const size_t significant = value.size() - std::min(value.find_first_not_of('0'), value.size());
  if (significant > 8) {
    return "the handoff value has " + std::to_string(significant) +
           " significant hex digits: doHandle gets a 32-bit integer, at most 8 digits";
  }
  return "";
}

std::string CheckPayloadLine(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\r' || c == '\n' || c == '\0') {
      return "byte " + std::to_string(i + 1) + " is " +
             (c == '\r' ? "a CR" : c == '\n' ? "an LF" : "a NUL") +
             (c == '\0' ? ", which would end the manifest there" : ", which would split the line");
    }
  }
  return "";
}

std::string ManifestText(std::string_view handoff, std::string_view digest,
                         const std::vector<std::string>& lines) {
  std::string text;
  text.append(handoff).append("\r\n").append(digest).append("\r\n");
  for (const auto& line : lines) text.append(line).append("\r\n");
  return text;
}

std::string ScrambleManifest(std::string_view text, uint8_t position, std::string_view filler) {
  std::string body = "z";
  body += static_cast<char>(position);
  body.append(filler.substr(0, kFillerSize));
  const char key = body[position - 64];
  std::string scrambled(text);
  for (char& c : scrambled) c = static_cast<char>(c ^ key);
  return body + Base64Encode(scrambled);
}

bool BuildManifestBody(const PublishInput& input, const RandomSource& random, std::string* body,
                       std::string* error) {
  if (const std::string why = CheckHandoffValue(input.handoff); !why.empty()) {
    *error = why;
    return false;
  }
  for (size_t i = 0; i < input.lines.size(); ++i) {
    if (const std::string why = CheckPayloadLine(input.lines[i]); !why.empty()) {
      *error = "payload line " + std::to_string(i + 1) + ": " + why;
      return false;
    }
  }
  const std::string digest = LowerCaseAscii(Md5UpperHex(input.module));
  const std::string text = ManifestText(input.handoff, digest, input.lines);

  if (input.scrambled) {
    std::string filler(kFillerSize, '\0');
    for (char& c : filler) c = static_cast<char>(random());
    const auto position = static_cast<uint8_t>(kFirstFillerPosition + random() % kFillerSize);
    *body = ScrambleManifest(text, position, filler);
  } else {
    *body = text;
  }

  Manifest read_back;
  if (ReadManifest(*body, &read_back) != ManifestOutcome::kOk ||
      read_back.handoff_value != input.handoff || read_back.module_digest != digest ||
      read_back.lines != input.lines) {
    *error = "the manifest does not read back as written";
    return false;
  }
  return true;
}

std::string PublishedManifestPath() {
  return std::string(kBasePath).substr(1) + kManifestScript;
}

std::string PublishedModulePath() {
  return std::string(kBasePath).substr(1) + kModuleFile.download_path;
}

bool WritePublishedTree(const std::string& root_text, const std::string& manifest_body,
                        const std::string& module, std::string* error) {
  const fs::path root = fs::path(root_text).lexically_normal();
  std::error_code ec;
  const bool exists = fs::exists(root, ec);
  if (exists && !fs::is_directory(root, ec)) {
    *error = root.string() + " is not a folder";
    return false;
  }
  if (exists && !IsPublishedTree(root)) {
    *error = root.string() + " holds files that publish did not write; name an empty or new folder";
    return false;
  }

  const fs::path staging = FreshSibling(root, "publishing");
  const auto fail = [&](const std::string& why) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    *error = why;
    return false;
  };
  const fs::path manifest = staging / PublishedManifestPath();
  const fs::path module_file = staging / PublishedModulePath();
  fs::create_directories(module_file.parent_path(), ec);
  if (ec) return fail("cannot create " + module_file.parent_path().string() + ": " + ec.message());
  std::string why;
  if (!WriteFile(manifest, manifest_body, &why) || !WriteFile(module_file, module, &why)) {
    return fail(why);
  }

  // The finished tree takes the place of the old one, which goes only once
  // the new one is in place.
  fs::path previous;
  if (exists) {
    previous = FreshSibling(root, "previous");
    fs::rename(root, previous, ec);
    if (ec) return fail("cannot move the earlier tree aside: " + ec.message());
  }
  fs::rename(staging, root, ec);
  if (ec) {
    std::error_code ignored;
    if (!previous.empty()) fs::rename(previous, root, ignored);
    return fail("cannot move the new tree into place: " + ec.message());
  }
  if (!previous.empty()) fs::remove_all(previous, ec);
  return true;
}
