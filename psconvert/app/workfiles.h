// The PDF of one conversion is made in a work file beside the output, never in the output
// itself: Ghostscript writes the work file, the watermark and security steps change it, and
// only when every step asked for has succeeded does it replace the output, by one rename. So a
// failure, a stop or a signal leaves an earlier file of the output's name as it was, and a PDF
// that is to be encrypted never stands at the output unencrypted.
//
// A work file is created exclusively under a name that carries the run
// (".ravlin-<pid>.<start>-XXXXXX.pdf", see ghostscript/leftovers.h) and that Ghostscript takes
// exactly, whatever bytes the output's own name holds; the steps' temporary files are named
// after it. The folders that hold work files are recorded in the machine's temporary folder
// ("ravlin-<pid>.<start>-folders"), so that a later run removes what a killed run left there.
#pragma once

#include "resource.h"

#include <string>

class OutputWork {
  public:
    OutputWork() = default;
    ~OutputWork() { Discard(); }
    OutputWork(const OutputWork &) = delete;
    OutputWork &operator=(const OutputWork &) = delete;

    // Checks the output path (a Windows path) and creates the work file beside it. 0 when done;
    // otherwise the id of the message that says why not, with its argument in detail:
    // IDS_OUTPUT_NO_NAME, IDS_OUTPUT_IS_FOLDER, IDS_OUTPUT_IS_LINK (a symbolic link is left
    // as it is, and what it points to too), IDS_OUTPUT_READ_ONLY, IDS_OUTPUT_TOO_LONG (a name
    // or path longer than the file system takes), IDS_FOLDER_MISSING, IDS_FOLDER_NOT_WRITABLE,
    // IDS_FOLDER_NOT_UTF8, IDS_DISK_FULL. A work file still held is discarded first.
    unsigned Prepare(const std::string &output, std::string &detail);

    bool Active() const { return !work_.empty(); }
    const std::string &Path() const { return work_; }         // native path of the work file
    const std::string &Folder() const { return folder_; }     // native folder of both files
    const std::string &Target() const { return target_; }     // native path of the output
    const std::string &FolderShown() const { return shown_; } // the folder as the user named it

    // Replaces the output by the work file in one rename (which a termination signal never
    // cuts in two), as win/wholefile.h's replace_file does: with the permissions of the file it
    // replaces and its data synced to the disk first when it replaces one. false with the
    // system's reason in detail; the work file is then discarded.
    bool Commit(std::string &detail);

    // Removes the work file and the steps' temporary files beside it.
    void Discard();

  private:
    std::string work_, folder_, target_, prefix_, shown_;
    int cleanup_ = 0;
};

// Removes what runs that were killed left: the work files in the folders they recorded, and
// their records. Runs that are still going are left alone.
void RemoveWhatKilledRunsLeft();

// Removes this run's record (at the program's end; its work files are gone by then).
void ForgetWorkFolders();
