#pragma once
// Bookkeeping of `nuvel-host check`: named checks, one line each ("ok   NAME" or "FAIL NAME: first problem
// (+N more)"), note lines for sub-checks that do not apply, and a summary line. A check may see many problems
// (a NaN in every block); only the first is printed, the rest are counted.
//
// A crash inside the plug-in cannot be caught, but it should not end the output silently: while a check runs,
// its name is kept where a fatal-signal handler prints it ("FAIL NAME: crashed (signal 11)") before the process
// ends with status 3.
#include <cstdio>
#include <string>
#include <string_view>

namespace nuvel::host {

class CheckReport {
public:
    explicit CheckReport(std::FILE* out);

    void Begin(std::string_view name);
    void Fail(std::string_view problem); // inside a check
    bool HasFailed() const noexcept { return mCurrentProblems > 0; }
    bool End();                          // prints the check's line; true when it passed
    void Cancel();                       // drops the running check: nothing was measured
    // A whole check in one call.
    bool Expect(std::string_view name, bool passed, std::string_view problem);
    void Note(std::string_view text);

    int NumPassed() const noexcept { return mNumPassed; }
    int NumFailed() const noexcept { return mNumFailed; }
    // Prints "check: P passed, F failed, N notes" (and "PASSED"/"FAILED") and returns the exit status.
    int Finish(std::string_view subject);

    // Installs the fatal-signal handler once per process (leaves a handler someone else installed, such as a
    // sanitizer's, in place).
    static void InstallCrashHandler();

private:
    std::FILE* mOut;
    std::string mCurrentName;
    std::string mFirstProblem;
    int mCurrentProblems = 0;
    bool mInCheck = false;
    int mNumPassed = 0;
    int mNumFailed = 0;
    int mNumNotes = 0;
};

} // namespace nuvel::host
