#include "tools/qstave/command_line.h"

bool CommandLine::Has(const std::string& flag) const {
  for (const auto& f : flags) {
    if (f == flag) return true;
  }
  return false;
}

std::string CommandLine::Value(const std::string& option, const std::string& fallback) const {
  const auto it = values.find(option);
  return it == values.end() ? fallback : it->second.back();
}

const std::vector<std::string>& CommandLine::All(const std::string& option) const {
  static const std::vector<std::string> kNone;
  const auto it = values.find(option);
  return it == values.end() ? kNone : it->second;
}

bool ParseCommandLine(int argc, char** argv, int first, const std::vector<KnownOption>& known,
                      CommandLine* out, std::string* error) {
  bool options_ended = false;
  for (int i = first; i < argc; ++i) {
    std::string word = argv[i];
    if (options_ended || word.size() < 2 || word[0] != '-') {
      out->positional.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      out->flags.push_back("--help");
      continue;
    }
    std::string inline_value;
    bool has_inline_value = false;
    const size_t equals = word.find('=');
    if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
      inline_value = word.substr(equals + 1);
      word.resize(equals);
      has_inline_value = true;
    }
    const KnownOption* option = nullptr;
    for (const auto& candidate : known) {
      if (word == candidate.name) option = &candidate;
    }
    if (option == nullptr) {
      *error = "unknown option " + word;
      return false;
    }
    if (!option->takes_value) {
      if (has_inline_value) {
        *error = word + " takes no value";
        return false;
      }
      out->flags.push_back(word);
      continue;
    }
    if (!has_inline_value) {
      if (i + 1 >= argc) {
        *error = word + " needs a value";
        return false;
      }
      inline_value = argv[++i];
    }
    out->values[word].push_back(inline_value);
  }
  return true;
}
