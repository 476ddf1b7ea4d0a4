// The configuration stage: "qs_sys.ini" in the current directory.
//
// The file is Base64 text (read by Base64Decode, up to its first NUL byte);
// decoded, it holds the client identifier, a TAB and ignored bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The configuration file, relative to the current directory.
constexpr char kConfigFileName[] = "qs_sys.ini";

// The client identifier in the decoded text `decoded`: the bytes before its
// first TAB, unchanged and possibly empty. nullopt when there is no TAB.
std::optional<std::string> ExtractClientIdentifier(std::string_view decoded);

// The client identifier of a configuration file's bytes: the text up to the
// first NUL, Base64-decoded, cut at its first TAB. nullopt when the decoded
// bytes hold no TAB.
std::optional<std::string> ClientIdentifierOfFile(std::string_view file_bytes);

// Opens `path` (GENERIC_READ, no sharing, OPEN_EXISTING), reads it once into a
// zeroed buffer one byte longer than the file and returns
// ClientIdentifierOfFile of what was read. Throws os::OsError (or
// std::bad_alloc) when the file cannot be opened or sized.
std::optional<std::string> ReadClientIdentifier(const char* path = kConfigFileName);
