#include "RunClaims.h"
#include "TestFiles.h"
#include "TestMounts.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace cindral;
using namespace cindral::test;

namespace {

// What a run does for one file: claim its output, and on success write it as the engine does
// (a new file renamed over the target, so the target gets a new inode).
bool runFile(RunClaims& claims, const QString& input, const QString& output)
{
    const RunClaims::Claim c = claims.claim(input, output);
    if (c.refused)
        return false;
    const QString temporary = output + ".new";
    if (!writeFile(temporary, "written from " + input.toUtf8()) ||
        std::rename(temporary.toUtf8().constData(), output.toUtf8().constData()) != 0)
        ADD_FAILURE() << "could not write " << output.toStdString();
    claims.recordWritten(c);
    return true;
}

struct Step
{
    const char* input;
    const char* output;
    bool written;
};

// Runs a list of files, in order, as the run does: every input waits from the start.
void runList(const QString& root, const std::vector<Step>& steps, const char* name)
{
    RunClaims claims;
    for (const Step& s : steps)
        claims.addPending(root + "/" + s.input);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(runFile(claims, root + "/" + steps[i].input, root + "/" + steps[i].output),
                  steps[i].written)
            << name << ", file " << i << ": " << steps[i].input << " -> " << steps[i].output;
}

} // namespace

TEST(RunClaims, RefusesOutputsThatAnotherFileOfTheRunWroteOrStillNeeds)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath("a") && QDir(root).mkpath("b") && QDir(root).mkpath("out"));
    for (const char* name : {"a/d.csv", "b/d.csv", "a/e.csv", "out/d.csv", "out/e.csv"})
        ASSERT_TRUE(writeFile(root + "/" + name, "x,y"));

    const struct { const char* name; std::vector<Step> steps; } cases[] = {
        {"two inputs of one name", {{"a/d.csv", "out/d.csv", true}, {"b/d.csv", "out/d.csv", false},
                                    {"a/e.csv", "out/e.csv", true}}},
        {"output is a later input", {{"a/d.csv", "out/d.csv", false}, {"out/d.csv", "out/d.csv", true}}},
        {"output is an earlier input", {{"out/d.csv", "out/d.csv", true}, {"a/d.csv", "out/d.csv", false}}},
        {"same file twice elsewhere", {{"a/d.csv", "out/d.csv", true}, {"a/d.csv", "out/d.csv", true}}},
        {"same file twice in place", {{"a/d.csv", "a/d.csv", true}, {"a/e.csv", "a/e.csv", true},
                                      {"a/d.csv", "a/d.csv", true}, {"b/d.csv", "a/d.csv", false}}},
        {"other spellings", {{"a/../a/d.csv", "out//d.csv", true}, {"./b/d.csv", "out/./d.csv", false}}},
    };
    for (const auto& c : cases)
        runList(root, c.steps, c.name);
}

TEST(RunClaims, LinksAreResolvedAlsoWhenTheyDangle)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath("in") && QDir(root).mkpath("out") && QDir(root).mkpath("real"));
    ASSERT_TRUE(writeFile(root + "/in/d.csv", "x"));
    ASSERT_TRUE(writeFile(root + "/real/d.csv", "y"));
    ASSERT_EQ(::symlink("../real/d.csv", (root + "/out/d.csv").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink((root + "/real/gone.csv").toUtf8().constData(),
                        (root + "/out/gone.csv").toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("real", (root + "/alias").toUtf8().constData()), 0);

    // The output is a link to a later input, named by a link to its folder.
    runList(root, {{"in/d.csv", "out/d.csv", false}, {"alias/d.csv", "real/d.csv", true}},
            "link to a waiting input");

    const PathIdentity viaLink = IdentifyPath(root + "/out/gone.csv");
    EXPECT_EQ(viaLink.path, IdentifyPath(root + "/alias/gone.csv").path);
    EXPECT_TRUE(viaLink.node.isEmpty());
    EXPECT_FALSE(viaLink.sameFile(IdentifyPath(root + "/real/d.csv")));
    // A dangling link's target is written through it: a missing later input of that path is hit.
    runList(root, {{"in/d.csv", "out/gone.csv", false}, {"real/gone.csv", "real/gone.csv", true}},
            "dangling link");
}

TEST(RunClaims, HardLinksAndReplacedFilesAreTrackedByInode)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath("in") && QDir(root).mkpath("out"));
    ASSERT_TRUE(writeFile(root + "/in/d.csv", "x"));
    ASSERT_TRUE(writeFile(root + "/in/e.csv", "x"));
    ASSERT_EQ(::link((root + "/in/d.csv").toUtf8().constData(),
                     (root + "/out/hard.csv").toUtf8().constData()), 0);

    // The output is another name of a waiting input: the claim is refused.
    runList(root, {{"in/e.csv", "out/hard.csv", false}, {"in/d.csv", "out/d.csv", true}}, "hard link");

    // After the first write replaced out/x.csv (a new inode), a second write from another input
    // is still recognised, and the first input may write it again.
    ASSERT_TRUE(writeFile(root + "/out/x.csv", "old"));
    runList(root, {{"in/d.csv", "out/x.csv", true}, {"in/d.csv", "out/x.csv", true},
                   {"in/e.csv", "out/x.csv", false}}, "replaced output");
}

TEST(RunClaims, TheListMayChangeDuringTheRun)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath("in") && QDir(root).mkpath("out"));
    ASSERT_TRUE(writeFile(root + "/in/d.csv", "x"));
    ASSERT_TRUE(writeFile(root + "/out/d.csv", "y"));

    RunClaims claims;
    claims.addPending(root + "/out/d.csv");
    claims.addPending(root + "/out/d.csv");
    EXPECT_TRUE(claims.claim(root + "/in/d.csv", root + "/out/d.csv").refused);
    claims.removePending(root + "/out/d.csv"); // one of its two listings taken out
    EXPECT_TRUE(claims.claim(root + "/in/d.csv", root + "/out/d.csv").refused);
    claims.removePending(root + "/out/d.csv");
    claims.removePending(root + "/out/d.csv"); // no longer listed: ignored
    EXPECT_FALSE(claims.claim(root + "/in/d.csv", root + "/out/d.csv").refused);

    // An input added while the run goes on protects its path from then on.
    claims.addPending(root + "/out/new.csv");
    EXPECT_TRUE(claims.claim(root + "/in/d.csv", root + "/out/new.csv").refused);
    EXPECT_FALSE(claims.claim(root + "/out/new.csv", root + "/out/new.csv").refused);
    EXPECT_FALSE(claims.claim(root + "/in/d.csv", root + "/out/new.csv").refused);
}

// Outputs that are one file through a bind mount, or names that differ only in case on a file
// system that ignores case, are one output whether it exists yet or not. One not written (its
// file failed) takes nothing from the next.
TEST(RunClaims, OneNameInOneFolderIsOneOutputBeforeItExists)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may mount: bind mounts and FAT images can't be tried";
    QTemporaryDir tmp;
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath("in/a") && QDir(root).mkpath("in/b") && QDir(root).mkpath("out/sub"));
    ASSERT_TRUE(writeFile(root + "/in/a/d.csv", "x"));
    ASSERT_TRUE(writeFile(root + "/in/b/d.csv", "x"));
    const TestMount bound = TestMount::bind(root + "/out", root + "/out/sub");
    ASSERT_EQ(bound.error(), "");
    const TestMount fat = TestMount::fat(root + "/fat.img", root + "/fat");
    const bool haveFat = fat.error().empty();

    struct Case
    {
        const char* name;
        const char* first;
        const char* second;
        bool fat;
    };
    const Case cases[] = {
        {"bind mount", "out/d.csv", "out/sub/d.csv", false},
        {"bind mount, into a folder not made yet", "out/new/d.csv", "out/sub/new/d.csv", false},
        {"case", "fat/Data.csv", "fat/dATA.csv", true},
        {"case, into a folder not made yet", "fat/New/data.csv", "fat/nEW/DATA.CSV", true},
    };
    for (const Case& c : cases) {
        if (c.fat && !haveFat)
            continue;
        SCOPED_TRACE(c.name);
        const QString first = root + "/" + c.first;
        const QString second = root + "/" + c.second;
        EXPECT_TRUE(IdentifyPath(first).sameFile(IdentifyPath(second)));
        for (const bool exists : {false, true}) {
            SCOPED_TRACE(exists ? "output exists" : "no output yet");
            QFile::remove(first);
            if (exists) {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(first).absolutePath()));
                ASSERT_TRUE(writeFile(first, "old"));
            }
            // The later output waits as an input: the earlier file may not write it.
            RunClaims waiting;
            waiting.addPending(first);
            EXPECT_TRUE(waiting.claim(root + "/in/a/d.csv", second).refused);

            RunClaims claims;
            const RunClaims::Claim a = claims.claim(root + "/in/a/d.csv", first);
            ASSERT_FALSE(a.refused);
            // Not written: its file failed.
            EXPECT_FALSE(claims.claim(root + "/in/b/d.csv", second).refused);
            EXPECT_TRUE(QDir().mkpath(QFileInfo(first).absolutePath()));
            ASSERT_TRUE(writeFile(first, "new"));
            claims.recordWritten(a);
            EXPECT_TRUE(claims.claim(root + "/in/b/d.csv", second).refused);
            EXPECT_FALSE(claims.claim(root + "/in/a/d.csv", second).refused) << "the same input again";
        }
        QDir(root + "/out/new").removeRecursively();
    }
    // The same names on a file system that tells case apart are two files.
    EXPECT_FALSE(IdentifyPath(root + "/in/Data.csv").sameFile(IdentifyPath(root + "/in/data.csv")));
    EXPECT_FALSE(IdentifyPath(root + "/out/D.csv").sameFile(IdentifyPath(root + "/out/sub/d.csv")));
    if (!haveFat)
        GTEST_SKIP() << "names that differ only in case not tried: " << fat.error();
}
