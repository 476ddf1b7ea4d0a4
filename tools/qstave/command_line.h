// The arguments of one qstave command: positional words, options with a
// value ("-o DIR", "--line TEXT", "--line=TEXT") that may repeat, and flags.
#pragma once

#include <map>
#include <string>
#include <vector>

struct KnownOption {
  const char* name;  // "--line", "-o"
  bool takes_value;
  bool repeats = false;       // may be given more than once, each value kept in order
  bool may_be_empty = false;  // "" is a meaningful value (a payload line, a tail)
};

struct CommandLine {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> values;  // by option name, in order
  std::vector<std::string> flags;                          // flags seen, "--help" included

  bool Has(const std::string& flag) const;
  // The last value given for `option`, or `fallback` when it was not given.
  std::string Value(const std::string& option, const std::string& fallback = "") const;
  bool HasValue(const std::string& option) const { return values.count(option) > 0; }
  const std::vector<std::string>& All(const std::string& option) const;
};

// Parses argv[first..argc). "--help" and "-h" are always known flags; "--"
// ends the options. False with `*error` set for an unknown option, a missing
// or empty value, and an option or flag given twice that does not repeat
// (the later one never silently wins).
bool ParseCommandLine(int argc, char** argv, int first, const std::vector<KnownOption>& known,
                      CommandLine* out, std::string* error);
