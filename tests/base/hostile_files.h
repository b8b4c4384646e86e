// The fuzz targets' run of one input (fuzz/readers.h) over the hostile files a layer keeps,
// and the outcome each file must have.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../../fuzz/readers.h"
#include "base/streams.h"

namespace glim::test {

// File name -> what becomes of it: "EClass: message" for a file refused, the description of
// the picture for one that loads.
using TOutcomes = std::map<std::string, std::string>;

// "width x height" of a picture that loaded.
inline std::string SizeOf(const TGraphic& graphic) {
    return std::to_string(graphic.Width()) + " x " + std::to_string(graphic.Height());
}

// Runs the bytes of a hostile file named name through the fuzz run of a fresh G. It may find no
// fault; its outcome joins outcomes for a table to pin.
template <class G>
void RunHostileBytes(TOutcomes& outcomes, const std::string& name, const std::vector<uint8_t>& bytes,
                     const std::function<std::string(G&)>& describe = SizeOf) {
    SCOPED_TRACE(name);
    G graphic;
    const fuzz::TOutcome outcome = fuzz::Run(graphic, bytes.data(), bytes.size());
    EXPECT_EQ(outcome.Finding, "");
    outcomes[name] = outcome.Loaded ? describe(graphic) : outcome.RefusedBy + ": " + outcome.Refusal;
}

// Calls run(name, bytes) for every file of folder whose extension is extension (every file when
// it is empty).
template <class Run>
void ForEachFile(const std::filesystem::path& folder, const std::string& extension, Run&& run) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || (!extension.empty() && entry.path().extension() != extension)) continue;
        run(name, ReadWholeFile(entry.path().string()));
    }
}

// Runs every file of folder whose extension is extension (every file when it is empty) through
// the fuzz run of a fresh G. None may find a fault; the outcomes come back for a table to pin.
template <class G>
TOutcomes RunHostileFiles(const std::filesystem::path& folder, const std::string& extension = "",
                          const std::function<std::string(G&)>& describe = SizeOf) {
    TOutcomes outcomes;
    ForEachFile(folder, extension, [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        RunHostileBytes<G>(outcomes, name, bytes, describe);
    });
    EXPECT_FALSE(outcomes.empty()) << "no file in " << folder;
    return outcomes;
}

// The same files opened through a picture as a file named *.pictureExtension, as the viewer
// opens them. None may find a fault; the outcomes come back as RunHostileFiles gives them.
inline TOutcomes RunHostilePictures(const std::filesystem::path& folder, const std::string& extension,
                                    const std::string& pictureExtension) {
    TOutcomes outcomes;
    ForEachFile(folder, extension, [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        SCOPED_TRACE(name);
        TPicture picture;
        const fuzz::TOutcome outcome = fuzz::Run(picture, pictureExtension, bytes.data(), bytes.size());
        EXPECT_EQ(outcome.Finding, "");
        outcomes[name] = outcome.Loaded ? SizeOf(*picture.Graphic()) : outcome.RefusedBy + ": " + outcome.Refusal;
    });
    EXPECT_FALSE(outcomes.empty()) << "no file in " << folder;
    return outcomes;
}

// Every file has the outcome its row gives, and every row names a file that was run.
inline void ExpectOutcomes(const TOutcomes& actual, const TOutcomes& expected) {
    for (const auto& [name, outcome] : actual) {
        const auto row = expected.find(name);
        if (row == expected.end())
            ADD_FAILURE() << name << " has no row; it ends as: " << outcome;
        else
            EXPECT_EQ(outcome, row->second) << name;
    }
    for (const auto& [name, outcome] : expected)
        if (actual.find(name) == actual.end()) ADD_FAILURE() << "no file " << name << " for the row " << outcome;
}

}  // namespace glim::test
