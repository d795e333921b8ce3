#pragma once
// What a plug-in's settings snapshot is built from, as one stamp to compare: the parameter values (the count of
// their writes), the macro anchors (written only inside a write window of the sequence counter) and the macro
// engine's flags that decide whether a driven target takes its anchor or its own value. Two equal stamps read on
// the audio thread mean the snapshot between them would build the same settings, so a snapshot hook may keep the
// last one. The stamp is taken before the snapshot is built: a write while it is built changes the next stamp.
// Any thread; no allocation.
#include <cstdint>

#include "frame/NuvelMacros.h"
#include "frame/ParamAccess.h"
#include "frame/ParamSeqLock.h"
#include "kit/IEditorDelegate.h"

namespace nuvel {

struct SettingsStamp {
    uint32_t paramWrites = 0;
    uint32_t writeWindows = 0;
    bool isMacroSnapshotTaken = false;
    bool isMacroSnapshotRequested = false;
    bool areFactoryPresetsInstalled = false;

    bool operator==(const SettingsStamp&) const = default;

    static SettingsStamp Take(const IEditorDelegate& plugin, MacroHost& access, const MacroEngine& macros) noexcept
    {
        SettingsStamp stamp;
        stamp.paramWrites = plugin.ParamWriteCount();
        stamp.writeWindows = access.SeqLock().Load();
        stamp.isMacroSnapshotTaken = macros.IsSnapshotTaken();
        stamp.isMacroSnapshotRequested = macros.IsSnapshotRequested();
        stamp.areFactoryPresetsInstalled = access.FactoryPresetsInstalled();
        return stamp;
    }
};

} // namespace nuvel
