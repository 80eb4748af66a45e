#include "command_line.h"

#include <cstring>

namespace pictavo::host {

namespace {

// The option as the user wrote it, without any "=value".
std::string Written(const char* word) {
  const std::string text = word;
  if (text.rfind("--", 0) == 0)
    return text.substr(0, text.find('='));
  return text;
}

}  // namespace

std::string ParseWords(const std::vector<std::string>& words, const std::string& shortOptions,
                       const option* longOptions, ParsedWords& parsed) {
  // getopt permutes the pointers it is given, never the strings.
  std::vector<std::string> copies{"pictavo"};
  copies.insert(copies.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : copies)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  // "-" first: every file name comes back in order as code 1, whatever
  // POSIXLY_CORRECT says; ":" next: a missing value is told apart from an
  // unknown option. opterr 0: the messages are the host's own.
  const std::string optstring = "-:" + shortOptions;
  optind = 0;  // glibc: start afresh
  opterr = 0;
  for (;;) {
    const int previous = optind;
    const int code = getopt_long(argc, argv.data(), optstring.c_str(), longOptions, nullptr);
    if (code == -1)
      break;
    if (code == 1) {
      parsed.operands.emplace_back(optarg);
      continue;
    }
    // The word that held the option: the one before optind, unless a short
    // option sits inside a bundle that is still being read.
    const int at = optind > previous ? optind - 1 : previous;
    const char* word = at < argc ? argv[static_cast<size_t>(at)] : "";
    if (code == ':') {
      const std::string name = optopt != 0 && std::strncmp(word, "--", 2) != 0
                                   ? std::string("-") + char(optopt)
                                   : Written(word);
      return "option '" + name + "' needs a value";
    }
    if (code == '?') {
      if (std::strncmp(word, "--", 2) == 0) {
        const std::string name = Written(word);
        int matches = 0;
        for (const option* o = longOptions; o->name != nullptr; ++o) {
          const std::string full = std::string("--") + o->name;
          if (name == full && o->has_arg == no_argument)
            return "option '" + name + "' takes no value";
          matches += full.rfind(name, 0) == 0 ? 1 : 0;
        }
        return matches > 1 ? "option '" + name + "' is ambiguous" : "unknown option '" + name + "'";
      }
      return "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
    }
    parsed.options.emplace_back(code, optarg != nullptr ? optarg : "");
  }
  for (int i = optind; i < argc; ++i)
    parsed.operands.emplace_back(argv[static_cast<size_t>(i)]);
  return {};
}

}  // namespace pictavo::host
