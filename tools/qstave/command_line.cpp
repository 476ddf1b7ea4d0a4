#include "tools/qstave/command_line.h"

namespace {

// `value` for an error line: control bytes, which would break the line,
// shown as '?'.
std::string OneLine(std::string value) {
  for (char& c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return value;
}

}  // namespace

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
      if (out->Has(word)) {
        *error = word + " is given twice; give it once";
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
    if (inline_value.empty() && !option->may_be_empty) {
      *error = word + " needs a value, and it is empty";
      return false;
    }
    if (out->HasValue(word) && !option->repeats) {
      *error = word + " is given twice ('" + OneLine(out->Value(word)) + "' and '" +
               OneLine(inline_value) + "'); give it once";
      return false;
    }
    out->values[word].push_back(inline_value);
  }
  return true;
}
