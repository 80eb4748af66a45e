// A file the host asks an export to write, and how it learns whether the
// export did. A file or a new name is handed to the library as it is and
// compared before and after the call. Standard output ("-"), a device or an
// anonymous pipe cannot be compared that way, and standard output has no
// path at all: the library writes a scratch file instead, and the host
// copies it on, checking every write, so that "written" means every byte
// was taken.
#ifndef PICTAVO_HOST_OUTPUT_TARGET_H
#define PICTAVO_HOST_OUTPUT_TARGET_H

#include <cstdint>
#include <string>

#include "bmp_probe.h"
#include "scratch_folder.h"

namespace pictavo::host {

class OutputTarget {
 public:
  // name as given; "-" stands for standard output.
  explicit OutputTarget(const std::string& name);

  // How messages name it: "standard output", or the name normalised.
  const std::string& Shown() const { return shown_; }
  // True for "-", and for a device or pipe that is this process's stdout.
  bool IsStandardOutput() const { return standardOutput_; }
  // False for standard output, a device or a pipe: what is written there
  // is passed on, not kept as a file.
  bool IsFile() const { return !passedOn_; }

  // Before the call, for a file of `bytes` bytes: empty when the export may
  // be called, else why the file cannot be written.
  std::string Prepare(uint64_t bytes, ScratchFolder& scratch);
  // The path to give the export, and the file to read back after it.
  const std::string& LibraryPath() const { return libraryPath_; }

  // After the call: empty when the export wrote the file, else why not.
  std::string CheckWritten() const;
  // Then, for standard output, a device or a pipe: copies the file there.
  // Empty when every byte was taken, else why not.
  std::string PassOn() const;

 private:
  std::string name_;
  std::string shown_;
  std::string libraryPath_;
  bool standardOutput_ = false;
  bool passedOn_ = false;  // written to a scratch file first
  uint64_t bytes_ = 0;
  FileStamp before_;
};

}  // namespace pictavo::host

#endif
