#pragma once
// A destination file that is replaced only by a complete file.
//
// The new file is written where no one else can open it and takes the
// destination's name whole, once complete and on the disk. On Linux it is
// an unnamed file in the destination's folder (where the file system cannot
// make one, a hidden temporary only the caller can open), which is given the
// previous file's owner, group, extended attributes and mode, synced, then
// linked to the destination's name or renamed over the previous file, and
// the folder is synced. On Windows a hidden temporary is flushed to the disk
// and moved over the destination. A symbolic link as destination is written
// through to the file it names (see files/destination.h) and stays a link.
// Until Commit the destination is exactly as it was; on any failure, and
// when the object goes without Commit, no trace of the new file is left.
//
// Two kinds of destination cannot be replaced whole. A device or FIFO is
// written directly, never waited for: one that nobody reads gets nothing,
// a reader that stops reading for 3 seconds ends the write, and SIGPIPE is
// held back meanwhile; one in a sticky, world-writable folder that belongs
// neither to the caller nor to the folder's owner is refused. A regular
// file that cannot be replaced (a folder that takes no new file: no write
// or search right, a read-only file system; or, on Linux, a rename over it
// refused although it may be written: another user's file in a sticky
// folder, a mount point) is overwritten in place, but only after every
// check that can come first: the file-size limit, and on Linux the room for
// the whole file reserved and the new content made in full, then written
// in one go. A failure before that write leaves the file exactly as it
// was; only an I/O error during it can spoil it, and it is then emptied
// rather than left as a partial picture. Every other reason not to make
// the new file (a full disk, no inode, a quota, no memory) writes nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "files/byte_streams.h"
#include "files/path_buffer.h"
#include "files/source_file.h"

namespace pictavo {

class OutputFile final : public ByteSink {
public:
    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens path (narrow: UTF-8) for a file of exactly size bytes. False,
    // with nothing changed, when path is null or empty, names a folder, lies
    // in a folder that does not exist, names an existing file the caller may
    // not write, names a refused link chain, or when the file is larger than
    // the process may write or cannot be made.
    bool Open(const char* path, std::uint64_t size);

    // Writes all of buffer; false when that failed.
    bool Write(const void* buffer, std::size_t length) override;

    // Writes length bytes read from source's current position, inside the
    // kernel where the system can (no copy through memory), else through a
    // buffer. Returns how many: fewer only where source ends; -1 when the
    // system failed.
    std::int64_t CopyFrom(SourceFile& source, std::uint64_t length);

    // Gives the file the destination's name. False when any write fell short of the size
    // given to Open or anything else failed; the destination is then as it
    // was before Open (a file overwritten: emptied).
    bool Commit() override;

private:
    enum class Mode {
        kClosed,
        kReplace,    // a new file, given the destination's name by Commit
        kOverwrite,  // the destination itself, reserved beforehand
        kDevice,     // a device or FIFO, written directly
    };

    // Throws the new file away; a file overwritten keeps its previous
    // content when nothing was written yet, and is emptied otherwise.
    void Discard();

    // CopyFrom through a buffer, once done of the length bytes are written.
    std::int64_t CopyThroughMemory(SourceFile& source, std::uint64_t done, std::uint64_t length);

    Mode mode_ = Mode::kClosed;
    std::unique_ptr<std::uint8_t[]> content_;  // overwriting: the new file, made in full first
    std::uint64_t size_ = 0;
    std::uint64_t written_ = 0;
#if defined(_WIN32)
    bool OpenDirect(Mode mode);
    bool WriteContent();
    bool TakeDestinationName();

    bool contentStarted_ = false;  // overwriting: the first byte went to the file

    std::FILE* stream_ = nullptr;
    PathBuffer<wchar_t> target_;
    PathBuffer<wchar_t> temporary_;  // empty unless a temporary is open
#else
    // The new file: unnamed where the system can make one, else a hidden
    // temporary; where the folder takes no new file, the destination itself.
    bool OpenReplacement(bool exists);
    bool OpenUnnamed();
    bool OpenNamedTemporary();
    bool OpenForOverwrite();
    bool OpenDevice();
    bool WriteToDevice(const std::uint8_t* bytes, std::size_t length);
    bool TakeDestinationName();
    bool OverwriteWithNewFile();
    bool LinkAs(const char* name);
    void SyncFolder() const;
    void StartWriteback();

    int file_ = -1;
    int folder_ = -1;  // the destination's folder, for reading where it may be read
    char name_[256] = {};
    char temporary_[64] = {};  // the hidden temporary's name, when it has one
    std::uint64_t writebackFrom_ = 0;
#endif
};

}  // namespace pictavo
