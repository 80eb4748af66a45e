// Text as the host shows it: file names and what a display says about
// itself come from outside, and a control character in them (an escape
// sequence, a newline, a carriage return) would act on the terminal or
// split a line. Such characters, a backslash and bytes that are not UTF-8
// are shown as C-style escapes, as ls -b (--escape) shows names: "\033",
// "\n", "\\", "\377". Every other character, UTF-8 outside ASCII included,
// stays as it is.
#ifndef PICTAVO_HOST_VISIBLE_TEXT_H
#define PICTAVO_HOST_VISIBLE_TEXT_H

#include <string>

namespace pictavo::host {

std::string Visible(const std::string& text);

}  // namespace pictavo::host

#endif
