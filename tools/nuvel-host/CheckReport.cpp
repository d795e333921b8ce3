/*
 * Runs named checks one at a time and turns them into output lines, counts and an exit status.
 * Begin opens a check, Fail adds problems to it, and End decides and prints; Expect chains the
 * three, and Finish closes a check still open before it sums up. The open check's name is mirrored
 * in a process-wide buffer, so that the fatal-signal handler can print it without a report object.
 */
#include "tools/nuvel-host/CheckReport.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace nuvel::host {

namespace {

// The running check's name, for the fatal-signal handler: a fixed buffer, written only outside the handler.
char gCrashContext[512] = "";

extern "C" void OnFatalSignal(int sig)
{
    // Holds the longest case: a stored name of 511 bytes and a two-digit signal make 538 bytes.
    char line[640];
    const char* name = gCrashContext[0] ? gCrashContext : "(outside any check)";
    std::snprintf(line, sizeof line, "FAIL %s: crashed (signal %d)\n", name, sig);
    std::fputs(line, stdout);
    std::fflush(stdout);
    // Runs no exit handlers or static destructors and need not write out buffered output, hence
    // the flush before it.
    std::_Exit(3);
}

void SetCrashContext(std::string_view name)
{
    // Cuts the name to 511 bytes. The buffer's last byte is only ever set to 0, so the text stays
    // terminated even halfway through the copy.
    const size_t n = name.size() < sizeof gCrashContext - 1 ? name.size() : sizeof gCrashContext - 1;
    std::memcpy(gCrashContext, name.data(), n);
    gCrashContext[n] = 0;
}

} // namespace

CheckReport::CheckReport(std::FILE* out) : mOut(out) {}

void CheckReport::InstallCrashHandler()
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) {
        auto previous = std::signal(sig, OnFatalSignal);
        // signal() reveals the former handler only by replacing it, so one found there is put
        // back. An ignored signal stays ignored too.
        if (previous != SIG_DFL && previous != SIG_ERR) std::signal(sig, previous);
    }
}

void CheckReport::Begin(std::string_view name)
{
    if (mInCheck) End();
    mCurrentName = name;
    mFirstProblem.clear();
    mCurrentProblems = 0;
    mInCheck = true;
    SetCrashContext(name);
}

void CheckReport::Fail(std::string_view problem)
{
    if (mCurrentProblems == 0) mFirstProblem = problem;
    ++mCurrentProblems;
}

bool CheckReport::End()
{
    if (!mInCheck) return true;
    mInCheck = false;
    SetCrashContext("");
    const bool passed = mCurrentProblems == 0;
    if (passed) {
        ++mNumPassed;
        std::fprintf(mOut, "ok   %s\n", mCurrentName.c_str());
    } else {
        ++mNumFailed;
        // The count decides, not the text: three problems print the first and "(+2 more)", and an
        // empty first problem still fails the check.
        if (mCurrentProblems > 1)
            std::fprintf(mOut, "FAIL %s: %s (+%d more)\n", mCurrentName.c_str(), mFirstProblem.c_str(), mCurrentProblems - 1);
        else
            std::fprintf(mOut, "FAIL %s: %s\n", mCurrentName.c_str(), mFirstProblem.c_str());
    }
    // Flushed per line, so that finished results are out before a later check can crash.
    std::fflush(mOut);
    return passed;
}

void CheckReport::Cancel()
{
    mInCheck = false;
    SetCrashContext("");
}

bool CheckReport::Expect(std::string_view name, bool passed, std::string_view problem)
{
    Begin(name);
    if (!passed) Fail(problem);
    return End();
}

void CheckReport::Note(std::string_view text)
{
    ++mNumNotes;
    std::fprintf(mOut, "note %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(mOut);
}

int CheckReport::Finish(std::string_view subject)
{
    if (mInCheck) End();
    std::fprintf(mOut, "check %.*s: %d passed, %d failed, %d note%s: %s\n", static_cast<int>(subject.size()),
                 subject.data(), mNumPassed, mNumFailed, mNumNotes, mNumNotes == 1 ? "" : "s",
                 mNumFailed == 0 && mNumPassed > 0 ? "PASSED" : "FAILED");
    std::fflush(mOut);
    // A run in which no check passed counts as failed, even with no failures. Notes never change
    // the status.
    return mNumFailed == 0 && mNumPassed > 0 ? 0 : 1;
}

} // namespace nuvel::host
