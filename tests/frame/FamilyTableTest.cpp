// The family table as the libraries read it: one row per code, the editor limits each row's layouts give, and
// the configuration a plug-in class hands the kit.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "frame/PluginSetup.h"
#include "kit/FamilyTable.h"

namespace nuvel {
namespace {

TEST(FamilyTable, CodesAndNamesAreUniqueAndFollowThePattern)
{
    // Inserting into a set reports false in its second member for a duplicate, which is how a
    // repeated code, name or id shows up.
    std::set<uint32_t> codes;
    std::set<std::string> names, ids;
    for (const FamilyRow& row : kFamilyTable) {
        SCOPED_TRACE(row.displayName);
        EXPECT_TRUE(codes.insert(row.pluginCode).second);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_TRUE(ids.insert(row.clapId).second);
        EXPECT_TRUE(FollowsFamilyPattern(row));
        // The addresses are compared, so the lookup has to return the table's own row and not an
        // equal copy.
        EXPECT_EQ(FindFamilyRow(row.pluginCode), &row);
        EXPECT_GT(row.editorSizes.designWidth, 0) << "every plug-in of the family has an editor";
    }
    EXPECT_EQ(FindFamilyRow(FourCC("NvFx")), nullptr);

    // A row that strays from the pattern is caught.
    FamilyRow row = FamilyRowOf("NvVa");
    EXPECT_TRUE(FollowsFamilyPattern(row));
    // Each round starts from a fresh copy of the valid row and spoils one field, so a rejection
    // can have only that field as its cause.
    for (const char* className : {"NuvelVASKO", "NuvelVask", "Vasko", "NuvelVaskoX"}) {
        row = FamilyRowOf("NvVa");
        row.className = className;
        EXPECT_FALSE(FollowsFamilyPattern(row)) << className;
    }
    row = FamilyRowOf("NvVa");
    row.clapId = "com.nuvel.Vasko.NuvelVasko";
    EXPECT_FALSE(FollowsFamilyPattern(row));
    row = FamilyRowOf("NvVa");
    // Only the spaces around the hyphen are missing here.
    row.name = "VASKO-NUVEL";
    EXPECT_FALSE(FollowsFamilyPattern(row));
}

// The limits widen with the tallest layout: above 1040 for the plug-ins whose Advanced or third height passes
// 520.
TEST(FamilyTable, EditorLimitsComeFromEachRowsLayouts)
{
    struct Row {
        const FamilyRow& row;
        EditorLimits limits;
    };
    // The expected minimum height is 0.7 times the first height and the maximum is twice the
    // tallest: 420 gives 294, and 420 / 520 / 540 gives 1080. The widths 504 and 1440 stand in the
    // same proportions to 720.
    const Row rows[] = {
        {FamilyRowOf("NvVa"), {504, 294, 1440, 1040}}, // 420 / 520
        {FamilyRowOf("NvMo"), {504, 329, 1440, 1140}}, // 470 / 570
        {FamilyRowOf("NvAr"), {504, 378, 1440, 1280}}, // 540 / 640
        {FamilyRowOf("NvYo"), {504, 294, 1440, 1080}}, // 420 / 520 / 540
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row.displayName);
        const EditorLimits limits = EditorLimitsOf(r.row.editorSizes);
        EXPECT_EQ(limits.minWidth, r.limits.minWidth);
        EXPECT_EQ(limits.minHeight, r.limits.minHeight);
        EXPECT_EQ(limits.maxWidth, r.limits.maxWidth);
        EXPECT_EQ(limits.maxHeight, r.limits.maxHeight);
    }
    // With no editor the limits are zero, not a scaled minimum.
    const EditorLimits none = EditorLimitsOf(kNoEditor);
    EXPECT_EQ(none.maxWidth, 0);
    EXPECT_EQ(none.maxHeight, 0);
}

TEST(PluginSetup, ConfigurationFromTheRow)
{
    // The counts, channel layouts and latency come from the caller; the names, codes and editor
    // sizes come from the row.
    const PluginConfig config = MakePluginConfig(FamilyRowOf("NvTo"), {.numParams = 40, .numPresets = 12,
                                                                      .channelIO = "1-2 2-2", .latencySamples = 7});
    EXPECT_EQ(config.numParams, 40);
    EXPECT_EQ(config.numPresets, 12);
    EXPECT_EQ(config.channelIO, "1-2 2-2");
    EXPECT_EQ(config.latencySamples, 7);
    EXPECT_EQ(config.pluginName, "TOLVEN - NUVEL");
    EXPECT_EQ(config.productName, "TOLVEN - NUVEL");
    EXPECT_EQ(config.makerName, "NUVEL");
    EXPECT_EQ(config.makerCode, FourCC("Nvel"));
    EXPECT_EQ(config.pluginCode, FourCC("NvTo"));
    EXPECT_EQ(config.version, MakeVersion(1, 0, 0));
    EXPECT_TRUE(config.hasEditor);
    EXPECT_TRUE(config.hostResize);
    EXPECT_EQ(config.editorWidth, 720);
    EXPECT_EQ(config.editorHeight, 540);
    // Twice a tallest layout of 640, by the same doubling as in the limits test.
    EXPECT_EQ(config.maxEditorHeight, 1280);

    // This is a copy, so removing its editor leaves the family table untouched for other tests.
    FamilyRow withoutEditor = FamilyRowOf("NvTo");
    withoutEditor.editorSizes = kNoEditor;
    const PluginConfig bare = MakePluginConfig(withoutEditor, {});
    EXPECT_FALSE(bare.hasEditor);
    EXPECT_FALSE(bare.hostResize);
    EXPECT_EQ(bare.editorWidth, 0);
}

} // namespace
} // namespace nuvel
