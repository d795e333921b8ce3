#pragma once
// The way parameter edits made on the plug-in's side (the page, macros, plug-in code) reach a CLAP host: a
// bounded lock-free queue of gesture and value records, written where the edit happens and drained by the
// next process or params.flush call, which turns each record into an output event.
//
// Any number of writers (normally only the user-interface thread), one reader at a time (process and flush
// never run concurrently). Neither side allocates or locks; the storage is made once by the constructor.
// A full queue refuses the record (Push returns false): the host then misses that edit, the plug-in's own
// value is unaffected.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nuvel::clap {

struct ParamEventRecord {
    enum Kind : uint8_t { kGestureBegin, kValue, kGestureEnd };
    Kind kind = kValue;
    uint32_t paramId = 0;
    double plainValue = 0.0; // kValue only
};

class ParamEventQueue {
public:
    // capacity is rounded up to a power of two (at least 2). Allocates.
    explicit ParamEventQueue(size_t capacity)
    {
        size_t size = 2;
        while (size < capacity)
            size <<= 1;
        mMask = size - 1;
        mCells = std::make_unique<Cell[]>(size);
        for (size_t i = 0; i < size; ++i)
            mCells[i].sequence.store(i, std::memory_order_relaxed);
    }

    size_t Capacity() const noexcept { return mMask + 1; }

    // Any thread; no allocation, no lock.
    bool Push(const ParamEventRecord& record) noexcept
    {
        size_t pos = mWritePos.load(std::memory_order_relaxed);
        Cell* cell = nullptr;
        for (;;) {
            cell = &mCells[pos & mMask];
            const size_t sequence = cell->sequence.load(std::memory_order_acquire);
            const intptr_t lag = intptr_t(sequence) - intptr_t(pos);
            if (lag == 0) {
                if (mWritePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (lag < 0) {
                return false; // full
            } else {
                pos = mWritePos.load(std::memory_order_relaxed);
            }
        }
        cell->record = record;
        cell->sequence.store(pos + 1, std::memory_order_release);
        return true;
    }

    // The one reader (audio thread while processing, else the main thread); no allocation, no lock.
    bool Pop(ParamEventRecord& out) noexcept
    {
        const size_t pos = mReadPos.load(std::memory_order_relaxed);
        Cell& cell = mCells[pos & mMask];
        const size_t sequence = cell.sequence.load(std::memory_order_acquire);
        if (intptr_t(sequence) - intptr_t(pos + 1) < 0)
            return false; // empty, or the writer of this cell has not finished
        out = cell.record;
        cell.sequence.store(pos + mMask + 1, std::memory_order_release);
        mReadPos.store(pos + 1, std::memory_order_relaxed);
        return true;
    }

private:
    struct Cell {
        std::atomic<size_t> sequence{0};
        ParamEventRecord record;
    };

    std::unique_ptr<Cell[]> mCells;
    size_t mMask = 0;
    alignas(64) std::atomic<size_t> mWritePos{0};
    alignas(64) std::atomic<size_t> mReadPos{0};
};

} // namespace nuvel::clap
