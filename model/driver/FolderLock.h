#pragma once
// One canopia at a time in an output folder: two runs writing the same tables
// interleave their rows, and a later restart would read them as one run.
//
// The lock is the kernel's (flock on the folder itself): it lasts as long as
// the process holds it and goes with the process, however it ends, so a
// killed run leaves nothing to clean up, and no file is added to the folder.
class FolderLock {
public:
    enum class Outcome {
        Held,         // this process holds the folder until the lock is destroyed
        Busy,         // another process holds it
        Unavailable,  // no such folder, or it cannot be locked (the run goes on without)
    };

    FolderLock() = default;
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    ~FolderLock();

    // Takes the lock on folder ("" is the working directory) without waiting.
    Outcome take(const char *folder);

private:
    int fd_ = -1;
};
