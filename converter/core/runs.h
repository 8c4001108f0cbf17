// Conversions running at once on one machine, and what a killed one leaves behind.
//
// The record of running conversions (recovery/vexa-runs.txt in the machine root, its format in
// core/runrecord.h) holds:
//   - the user's default printer as it was before the first of the running conversions made
//     the virtual printer the default; the last conversion to end puts it back, so that no
//     run ever takes the virtual printer for the user's choice because another run switched it;
//   - each running conversion, named by its process id and start time, with the child process
//     groups it started (each recorded before its program starts), the files it made (each
//     recorded by name and inode before it has its name: win/newfile.h, the engine's and the
//     office servers' temporary files included), whether it is in its print phase, and an HWP
//     font list it has swapped.
// A conversion that ends removes its entries. The entries of one that was killed are found by
// the next conversion, the next start of the program and the installation step, which undo
// what can be proven the killed run's (core/runundo.h) and say on standard error what they
// leave. What its print phase changed (the hand-off record's "Ask Name", the job file, the HWP
// font list) is put back by whoever next holds the print phase.
//
// The print phase (the hand-off record, the job file C:\Windows\temp.ps and the HWP font list,
// which every conversion shares) belongs to one conversion of the machine at a time: a lock
// file in the machine root (locks/vexa-print.lock), what a named mutex is on Windows. The
// record, its lock and the print lock are opened without following links and without waiting
// on what is not a regular file; such a file is refused with a message, and the print phase
// never runs without its lock.
//
// SIGINT, SIGTERM and SIGHUP during a conversion do the same at once for the run itself (the
// termination facility ends its children first, process/terminate.h); when the record's lock
// cannot be had within the facility's limit, the record is left for the next start.
#pragma once

#include <string>

namespace halvex {

// Recovers what killed conversions left; with the print phase free (no conversion printing),
// also what their print phases changed. Returns the number of killed runs found.
int RecoverInterruptedRuns();

// One conversion of this process, from the switch of the default printer to its end.
class ConversionRun {
  public:
    // Registers the run, recovering what killed runs left; with no other conversion running,
    // the default printer as found is the user's. Then makes the virtual printer the default
    // (unless it is already). The run's children are recorded as they start.
    ConversionRun();
    // Ends the run: its entries go; when no other conversion runs, the user's printer is put
    // back (written back also when it was the virtual printer).
    ~ConversionRun();
    ConversionRun(const ConversionRun &) = delete;
    ConversionRun &operator=(const ConversionRun &) = delete;

    // A work file of the run (a Windows or native path), recorded as it is now; called again
    // after a step that replaced the file. Forget before removing it.
    void Track(const std::string &path);
    void Forget(const std::string &path);
    // Removes the work file, but only while it is a file the run recorded there (the same
    // inode): a name the run gave up meanwhile may be another conversion's file now. Then
    // forgets it.
    void Remove(const std::string &path);

    // The native path of a file of the machine root that is not a regular file where the record
    // or its lock belongs; when it is not empty the run has not begun (nothing was changed) and
    // the conversion must not go on.
    const std::string &OddFile() const { return odd_; }

  private:
    int cleanup_ = 0;
    std::string odd_;
};

// The print phase of this process, held for the time of one print: waits until no other
// conversion of the machine is printing, puts back what a killed run's print phase left, and
// records that this process prints. Works without a ConversionRun as well.
class PrintPhase {
  public:
    PrintPhase();
    ~PrintPhase();
    PrintPhase(const PrintPhase &) = delete;
    PrintPhase &operator=(const PrintPhase &) = delete;

    // False when the print lock or the record could not be had (Problem() then names the file
    // of the machine root that is in the way): the print must not run.
    bool Held() const { return held_; }
    const std::string &Problem() const { return problem_; }

  private:
    int fd_ = -1;
    bool held_ = false;
    std::string problem_;
};

// The work file at path (a Windows or native path) is about to be replaced by the file at from,
// renamed over it: from is recorded as that work file too, so that a run ended before it
// tracks the work file again still has it removed. Nothing without a running conversion.
void ExpectWorkFile(const std::string &path, const std::string &from);

// The HWP font list swapped by the print phase (both native or Windows paths): recorded once
// the backup is complete and before the list is overwritten, with the backup's inode, and
// forgotten only once the list is back, so that the swap of a killed run, or one whose list
// could not be put back, is undone by the next start. false when it could not be recorded (no
// backup there, or no record): the list must not be swapped then.
bool RecordFontSwap(const std::string &backup, const std::string &list);
void ForgetFontSwap();

} // namespace halvex
