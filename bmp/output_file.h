#pragma once
// A destination file that is replaced only by a complete file.
//
// A regular file (or a name not yet taken) is written to a temporary file in
// the same folder and renamed over the destination by Commit(); until then an
// existing destination stays exactly as it was, and on any failure the
// temporary is removed. Where no temporary can be made in the folder, or the
// destination is a device or FIFO, the destination is written directly; a
// regular file written that way is removed on failure, a device never.

#include <cstdio>
#include <string>

namespace pictavo {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens path (narrow, UTF-8 on Linux) for writing. False when path is
    // null or empty, names a folder, lies in a folder that does not exist,
    // or names an existing file the caller may not write.
    bool Open(const char* path);

    // The stream to write to; valid between a successful Open and Commit.
    std::FILE* Stream() const { return stream_; }

    // Writes all of buffer; false on a short write.
    bool Write(const void* buffer, std::size_t length);

    // Flushes, closes and puts the file in place. False when any of that
    // failed; the destination is then as it was before Open.
    bool Commit();

private:
    enum class Mode { kReplace, kDirectRegular, kDirectDevice };

    bool OpenDirect(const std::string& target, Mode mode);
    // Renames a finished temporary over the destination (nothing to do for
    // a file written directly); false when that failed.
    bool PutInPlace();
    void CloseFolder();
    void Discard();

    std::FILE* stream_ = nullptr;
    Mode mode_ = Mode::kReplace;
    std::string target_;
    std::string temporary_;
    int folder_ = -1;  // the destination's folder while a temporary is open
};

}  // namespace pictavo
