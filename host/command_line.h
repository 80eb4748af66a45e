// The words of a command as getopt_long reads them, the way other Unix
// tools do: "-d8", "-d 8", "--depth=8", "--depth 8", bundled short options
// ("-yq"), unambiguous prefixes of long options, options after the file
// names, and "--" to end the options.
#ifndef PICTAVO_HOST_COMMAND_LINE_H
#define PICTAVO_HOST_COMMAND_LINE_H

#include <getopt.h>

#include <string>
#include <utility>
#include <vector>

namespace pictavo::host {

struct ParsedWords {
  // Each option given, in order: its code (the short letter, or the value
  // the long option table gives it) and its value, empty when it takes none.
  std::vector<std::pair<int, std::string>> options;
  // The other words, in order; "-" among them.
  std::vector<std::string> operands;
};

// Reads words with getopt_long. shortOptions lists the letters as getopt
// does ("d:o:yn"); longOptions ends with an all-zero entry. Returns empty,
// or the usage mistake ("unknown option '--colour'", "option '--depth'
// needs a value").
std::string ParseWords(const std::vector<std::string>& words, const std::string& shortOptions,
                       const option* longOptions, ParsedWords& parsed);

}  // namespace pictavo::host

#endif
