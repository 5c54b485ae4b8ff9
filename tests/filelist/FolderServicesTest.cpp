/*
 * Exercises the folder services on real trees built in temporary folders: name pattern matching,
 * bad-character checks, FileIsPresent, ListFilesInFolder, the breadth-first GetSubDirectories2016,
 * ListTreeFiles with its per-folder callback, and WalkTreeForRun, the command-line walk that
 * reports taken files and gaps. Tree writes names as raw bytes, so undecodable and
 * control-character names can be made. Results are cut to root-relative paths and joined with '|'
 * for comparison. TooDeep builds folders past the path limit to force open failures. One test
 * forks an unprivileged child to face unreadable folders, and one needs a bind mount and skips
 * without the privilege.
 */
#include "FolderServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace cindral;
namespace fs = std::filesystem;

namespace {

// Joins with '|' so a whole list compares as one string and a failure shows it in full. An empty
// list and a list holding one empty string both give "", which is why walks print the root as a
// leading empty field.
std::string str(const QStringList& list)
{
    return list.join(QLatin1Char('|')).toStdString();
}

// A tree in its own temporary folder, made from raw name bytes so odd names can be written.
class Tree
{
public:
    // With a template, QTemporaryDir replaces its trailing XXXXXX; without one it uses its default
    // location.
    explicit Tree(const QString& templatePath = {})
        : m_dir(templatePath.isEmpty() ? QTemporaryDir() : QTemporaryDir(templatePath))
    {
    }
    // Qt can't remove names that don't decode, so the tree goes by its bytes.
    ~Tree()
    {
        // The error_code overload of remove_all reports failures instead of throwing, so the
        // destructor never throws.
        std::error_code ignored;
        // local("") is the root's bytes with the trailing '/', so the whole tree, odd names
        // included, goes by bytes.
        if (m_dir.isValid())
            fs::remove_all(local(""), ignored);
    }
    bool isValid() const { return m_dir.isValid(); }
    // Always ends in '/', so root() + name forms a path and relative() can cut the prefix off
    // cleanly.
    QString root() const { return m_dir.path() + QLatin1Char('/'); }
    // Appends the relative bytes to the root's local encoding unconverted, so names such as
    // "bad\xff", which are not valid UTF-8, reach the file system as written.
    fs::path local(const QByteArray& relative) const
    {
        return fs::path((QFile::encodeName(root()) + relative).toStdString());
    }
    void folder(const QByteArray& relative) const { fs::create_directories(local(relative)); }
    // Makes the parents first, then writes a one-byte file "x".
    void file(const QByteArray& relative) const
    {
        fs::create_directories(local(relative).parent_path());
        std::ofstream(local(relative)) << "x";
    }
    // The target is stored as given; a relative target resolves from the link's own folder, so "."
    // and ".." make loops.
    void link(const QByteArray& relative, const char* target) const
    {
        fs::create_symlink(target, local(relative));
    }
    // Entries of the list with the root cut off, so expectations read short.
    QStringList relative(const QStringList& paths) const
    {
        QStringList out;
        // Paths not starting with this tree's root are kept whole.
        for (const QString& path : paths)
            out.append(path.startsWith(root()) ? path.mid(root().size()) : path);
        return out;
    }

private:
    QTemporaryDir m_dir;
};

// A chain of folders below `top`, deeper than the system's path limit, so that opening its
// lowest folders by path fails, for root too. At the end its lower half is moved up, so that the
// temporary folder can be removed by path.
class TooDeep
{
public:
    // 24 levels of 201 bytes each (200 plus a separator) come to about 4824 bytes, past Linux's
    // 4096-byte PATH_MAX.
    static constexpr int Levels = 24;

    // Each level is made and opened relative to the descriptor of the level above, so no call ever
    // passes the long path. m_fds[0] is `top` and m_fds[i] is level i.
    explicit TooDeep(const fs::path& top)
    {
        m_fds.push_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY));
        // Stops at the first failure, leaving fewer descriptors, which isValid then reports.
        for (int i = 0; i < Levels && m_fds.back() >= 0; ++i) {
            if (::mkdirat(m_fds.back(), m_name.constData(), 0755) != 0)
                break;
            m_fds.push_back(::openat(m_fds.back(), m_name.constData(), O_RDONLY | O_DIRECTORY));
        }
    }
    ~TooDeep()
    {
        // Moves level 13, the child of m_fds[12], up to `top` as "lower". Each half is then about
        // 12 levels deep and within the limit for Tree's path-based removal. The size check covers
        // a chain that stopped early.
        if (m_fds.size() > Levels / 2 && m_fds[Levels / 2] >= 0)
            ::renameat(m_fds[Levels / 2], m_name.constData(), m_fds[0], "lower");
        for (int fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // `top` plus all 24 levels: 25 descriptors, the last one open.
    bool isValid() const { return m_fds.size() == Levels + 1 && m_fds.back() >= 0; }

private:
    // At 200 bytes, each name alone stays under the usual 255-byte name limit; only the whole path
    // is too long.
    const QByteArray m_name = QByteArray(200, 'd');
    std::vector<int> m_fds;
};

// Prefixes each start entry with the root, lets GetSubDirectories2016 extend the list in place,
// and returns it root-relative. Errors are collected into `errors` when it is given; otherwise
// each one fails the test.
QStringList walk(const Tree& tree, const QStringList& start, bool recurse,
                 QList<WalkError>* errors = nullptr)
{
    QStringList folders;
    for (const QString& entry : start)
        folders.append(tree.root() + entry);
    GetSubDirectories2016(folders, recurse, [errors](const WalkError& e) {
        if (errors)
            errors->append(e);
        else
            ADD_FAILURE() << "unexpected walk error at " << e.line << ": "
                          << e.description.toStdString();
    });
    return tree.relative(folders);
}

// One entry per callback call, in call order. A folder with no matching files still yields a call
// with an empty list.
QList<QStringList> treeFiles(const Tree& tree, const QString& root, const QString& extension)
{
    QList<QStringList> calls;
    ListTreeFiles(root, extension,
                  [&](const QStringList& files) { calls.append(tree.relative(files)); });
    return calls;
}

} // namespace

// Matching ignores case; '*' takes any run and '?' one character, even one outside the basic plane
// such as 😀. "*.*" and "name.*" also match names without a dot, and brackets are literal. The last
// row must simply come back false despite its many stars.
TEST(FolderServices, PatternsMatchLikeTheWildcardListing)
{
    const struct
    {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"a.TXT", "*.txt", true},
        {"b.txt", "*.TXT", true},
        {"c.txt.bak", "*.txt", false},
        {"txt", "*.txt", false},
        {"README", "*.*", true},
        {"README", "*", true},
        {".hidden", "*.*", true},
        {"a..txt", "*..txt", true},
        {"a.txt", "*..txt", false},
        {"a.txt", "*.*.txt", false},
        {"a.b.txt", "*.*.txt", true},
        {"x.csv", "*.c?v", true},
        {"x.cv", "*.c?v", false},
        {"name", "name.*", true},
        {"name.csv", "name.*", true},
        {"names", "name.*", false},
        {"[a].txt", "[a].*", true},
        {"b.txt", "[ab].txt", false},
        {"ÄRGER.csv", "ärger.CSV", true},
        {"a😀b.txt", "a?b.txt", true},
        {"aXbXc", "a*b*c", true},
        {"aXbXd", "a*b*c", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameMatchesPattern(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)),
                  c.matches)
            << c.name << " against " << c.pattern;
}

// Control characters (U+0000–U+001F, U+007F, U+0080–U+009F), '?' and U+FFFD count as bad. Space,
// no-break space, accented letters, '~' and the empty name do not.
TEST(FolderServices, BadCharacters)
{
    const struct
    {
        const char16_t* name;
        bool bad;
    } cases[] = {
        {u"", false},
        {u"plain name.csv", false},
        {u"tab\there", true},
        {u"\x1f", true},
        {u"\x20", false},
        {u"del\x7f", true},
        {u"c1\x80", true},
        {u"c1\x9f", true},
        {u"nbsp\xa0", false},
        {u"what?", true},
        {u"undecodable\xfffd", true},
        {u"élan~x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasBadCharacters(QString::fromUtf16(c.name)), c.bad)
            << QString::fromUtf16(c.name).toStdString();
}

// Links are followed. A file counts even when read-only or hidden; folders, links to folders,
// broken links and missing names do not.
TEST(FolderServices, FileIsPresentFollowsLinksAndRefusesFolders)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.file("file.csv");
    tree.file("ro.csv");
    // Only the owner may read it, and it still counts as present.
    fs::permissions(tree.local("ro.csv"), fs::perms::owner_read);
    tree.file(".hidden");
    tree.folder("folder");
    tree.link("to-file", "file.csv");
    tree.link("to-folder", "folder");
    tree.link("broken", "missing");

    const struct
    {
        const char* name;
        bool present;
    } cases[] = {
        {"file.csv", true}, {"ro.csv", true},  {".hidden", true},    {"folder", false},
        {"missing", false}, {"to-file", true}, {"to-folder", false}, {"broken", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileIsPresent(tree.root() + QString::fromUtf8(c.name)), c.present) << c.name;
    // An empty path is not a file.
    EXPECT_FALSE(FileIsPresent(QString()));
}

TEST(FolderServices, ListFilesInFolderListsFilesOnlyInNameOrder)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    for (const char* name : {"b.txt", "a.txt", "A.txt", "c.txt.bak", ".hidden.txt", "ro.txt",
                             "RO.txt", "~tmp.txt", "noext", "ctl\x01.txt", "q?.txt", "bad\xff.txt"})
        tree.file(name);
    // Read-only files are still listed.
    fs::permissions(tree.local("ro.txt"), fs::perms::owner_read);
    tree.folder("sub.txt");
    tree.link("link.txt", "b.txt");
    tree.link("dirlink.txt", "sub.txt");
    tree.link("broken.txt", "gone.txt");

    // Ties ignoring case fall back to the bytes: "A.txt" before "a.txt", "RO.txt" before
    // "ro.txt" and after "b.txt". The undecodable name is left out; names with control
    // characters or '?' still can be opened.
    EXPECT_EQ(str(ListFilesInFolder(tree.root(), QStringLiteral("*.txt"))),
              ".hidden.txt|A.txt|a.txt|b.txt|ctl\x01.txt|link.txt|q?.txt|RO.txt|ro.txt|~tmp.txt");
    // A root without the trailing separator works too. "*.*" also takes "noext" and "c.txt.bak".
    EXPECT_EQ(str(ListFilesInFolder(tree.root().chopped(1), QStringLiteral("*.*"))),
              ".hidden.txt|A.txt|a.txt|b.txt|c.txt.bak|ctl\x01.txt|link.txt|noext|q?.txt|"
              "RO.txt|ro.txt|~tmp.txt");
    // A missing folder gives an empty list.
    EXPECT_TRUE(ListFilesInFolder(tree.root() + QStringLiteral("missing"), QStringLiteral("*.*"))
                    .isEmpty());
    // sub.txt is a folder with nothing in it, so it lists nothing.
    EXPECT_TRUE(ListFilesInFolder(tree.root() + QStringLiteral("sub.txt"), QStringLiteral("*.*"))
                    .isEmpty());
}

// The 101 files are made in descending order, so the expected ascending order (000 … 100, built by
// prepend) must come from the listing itself.
TEST(FolderServices, ListFilesInFolderReturnsEveryMatch)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    QStringList expected;
    for (int i = 100; i >= 0; --i) {
        const QByteArray name = QByteArray::number(i).rightJustified(3, '0') + ".csv";
        tree.file(name);
        expected.prepend(QString::fromLatin1(name));
    }
    tree.file("other.txt");
    // The upper-case pattern still matches the ".csv" names, and other.txt is left out.
    const QStringList names = ListFilesInFolder(tree.root(), QStringLiteral("*.CSV"));
    // The count catches a list cut short even where the names present are in order.
    EXPECT_EQ(names.size(), 101);
    EXPECT_EQ(str(names), str(expected));
}

// The root, shown as "", comes first, then its folders sorted ignoring case (alpha, Beta, gamma),
// then each one's subfolders in the same parent order. Entries end in '/', files are not listed
// and hidden folders are.
TEST(FolderServices, WalkIsBreadthFirstInNameOrderIgnoringCase)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    for (const char* f : {"Beta/z", "Beta/Y", "alpha/x", "gamma/.hid/inner"})
        tree.folder(f);
    tree.file("alpha/file");

    EXPECT_EQ(str(walk(tree, {""}, true)),
              "|alpha/|Beta/|gamma/|alpha/x/|Beta/Y/|Beta/z/|gamma/.hid/|gamma/.hid/inner/");
    // Without recursion, only the start folders and their direct subfolders.
    EXPECT_EQ(str(walk(tree, {""}, false)), "|alpha/|Beta/|gamma/");
    // A start folder with no subfolders gives just itself.
    EXPECT_EQ(str(walk(tree, {"alpha/x/"}, true)), "alpha/x/");
    // A folder listed with one of its own subfolders: that subtree comes twice.
    EXPECT_EQ(str(walk(tree, {"", "Beta/"}, true)),
              "|Beta/|alpha/|Beta/|gamma/|Beta/Y/|Beta/z/|alpha/x/|Beta/Y/|Beta/z/|gamma/.hid/|"
              "gamma/.hid/inner/");
    // Entries that aren't folders stay but aren't walked.
    EXPECT_EQ(str(walk(tree, {"alpha/file/", "missing/", "gamma/"}, true)),
              "alpha/file/|missing/|gamma/|gamma/.hid/|gamma/.hid/inner/");
}

// A folder whose name holds a control character, '?' or undecodable bytes is left out together
// with everything under it. Names with no-break space or accented letters stay.
TEST(FolderServices, WalkSkipsFoldersWithBadNames)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    for (const char* name : {"ok", "ctl\x01", "del\x7f", "c1\xc2\x80", "q?", "bad\xff",
                             "nbsp\xc2\xa0", "\xc3\xa9t\xc3\xa9"}) {
        // Each folder gets a child folder and a file, so skipping it hides both.
        tree.folder(QByteArray(name) + "/child");
        tree.file(QByteArray(name) + "/f.txt");
    }
    EXPECT_EQ(str(walk(tree, {""}, true)),
              "|nbsp\u00a0/|ok/|\u00e9t\u00e9/|nbsp\u00a0/child/|ok/child/|\u00e9t\u00e9/child/");

    // ListTreeFiles applies the same rule: only files under acceptable folder names appear.
    QStringList files;
    ListTreeFiles(tree.root(), QStringLiteral("txt"),
                  [&](const QStringList& f) { files += tree.relative(f); });
    EXPECT_EQ(str(files), "nbsp\u00a0/f.txt|ok/f.txt|\u00e9t\u00e9/f.txt");
}

TEST(FolderServices, LinksToFoldersAreNotWalkedSoLoopsEnd)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.folder("real/inner");
    tree.file("real/inner/deep.txt");
    // "up", "self" and "loop" point back up the tree; walking them would never end.
    tree.link("real/up", "..");
    tree.link("real/self", ".");
    tree.link("loop", ".");
    // "alias" points at a real folder but is still not walked from the root.
    tree.link("alias", "real");
    tree.file("top.txt");

    EXPECT_EQ(str(walk(tree, {""}, true)), "|real/|real/inner/");

    // A root that is itself a link is followed, and its paths keep the link's name.
    const QList<QStringList> calls =
        treeFiles(tree, tree.root() + QStringLiteral("alias"), QStringLiteral("txt"));
    // Two calls: one for alias itself, whose only entries are the folder inner and links, so its
    // list is empty; then one for inner.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(str(calls[0]), "");
    EXPECT_EQ(str(calls[1]), "alias/inner/deep.txt");
}

// One call per folder in walk order: root, empty, sub, Z, then sub/.h. The extension matches
// ignoring case. Names starting with '.' or '~' are skipped, but a '~' inside a name is not, and
// hidden folders are still walked. "*" also takes names without a dot; ".txt" takes only "g..txt".
TEST(FolderServices, TreeFilesFolderByFolder)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    for (const char* f : {"a.TXT", "b.txt", "c.txt.bak", "~skip.txt", "x~y.txt", ".hidden.txt",
                          "noext", "g..txt", "sub/d.txt", "sub/.h/e.txt", "Z/f.txt", "Z/~f.txt"})
        tree.file(f);
    tree.folder("empty");

    const struct
    {
        const char* extension;
        // Expected lists for the five folders, in walk order.
        const char* calls[5];
    } cases[] = {
        {"txt", {"a.TXT|b.txt|g..txt|x~y.txt", "", "sub/d.txt", "Z/f.txt", "sub/.h/e.txt"}},
        {"TXT", {"a.TXT|b.txt|g..txt|x~y.txt", "", "sub/d.txt", "Z/f.txt", "sub/.h/e.txt"}},
        {"*",
         {"a.TXT|b.txt|c.txt.bak|g..txt|noext|x~y.txt", "", "sub/d.txt", "Z/f.txt",
          "sub/.h/e.txt"}},
        {".txt", {"g..txt", "", "", "", ""}},
        {"bak", {"c.txt.bak", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        // A root given with a trailing separator still gives single separators.
        const QList<QStringList> calls =
            treeFiles(tree, tree.root(), QString::fromUtf8(c.extension));
        ASSERT_EQ(calls.size(), 5) << c.extension;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(str(calls[i]), c.calls[i]) << c.extension << " call " << i;
    }
    // An empty root gives no calls at all.
    EXPECT_TRUE(treeFiles(tree, QString(), QStringLiteral("*")).isEmpty());
}

// Three folders would give three calls, but the callback sets the flag on the first, so listing
// stops there.
TEST(FolderServices, CancelStopsTheTreeListing)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    for (const char* f : {"a.txt", "one/b.txt", "two/c.txt"})
        tree.file(f);
    std::atomic<bool> cancel = false;
    int calls = 0;
    ListTreeFiles(
        tree.root(), QStringLiteral("*"),
        [&](const QStringList&) {
            ++calls;
            cancel = true;
        },
        {}, &cancel);
    EXPECT_EQ(calls, 1);

    QStringList folders{tree.root()};
    // With the flag already set, the walk adds nothing to the start list.
    GetSubDirectories2016(folders, true, {}, &cancel);
    EXPECT_EQ(folders, QStringList{tree.root()});
}

// A folder deeper than the system's path limit can't be entered: the walk says so once, keeps
// the folder and goes on with the others.
TEST(FolderServices, WalkReportsFoldersItCantEnter)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.folder("side/child");
    tree.folder("deep");
    // The chain hangs below "deep", so the walk meets it beside the ordinary "side" branch.
    const TooDeep deep(tree.local("deep"));
    ASSERT_TRUE(deep.isValid());

    QList<WalkError> errors;
    const QStringList folders = walk(tree, {""}, true, &errors);
    // Exactly one error, though the chain has several levels past the limit.
    ASSERT_EQ(errors.size(), 1) << str(folders);
    EXPECT_EQ(errors[0].line, 108);
    EXPECT_TRUE(errors[0].description.startsWith(QStringLiteral("File name too long: ")))
        << errors[0].description.toStdString();
    // The error names the last folder kept, the one that could not be entered.
    EXPECT_TRUE(errors[0].description.endsWith(folders.last())) << str(folders);
    // Its full local path reaches the system's limit, which is why opening it fails.
    EXPECT_GE(QFile::encodeName(tree.root() + folders.last()).size(), PATH_MAX);
    EXPECT_TRUE(folders.contains(QStringLiteral("side/child/")));
    // The root, side, side/child, deep and all 24 levels would make Levels + 4 entries; fewer
    // shows the walk stopped at the limit.
    EXPECT_LT(folders.size(), TooDeep::Levels + 4);
}

// Root may list any folder, so the folders are denied to an unprivileged child process.
TEST(FolderServicesUnprivileged, FoldersThatCantBeListedAreDropped)
{
    // Made under /tmp and then given open modes below, so the unprivileged child can enter the
    // tree.
    Tree tree(QStringLiteral("/tmp/cindral-denied-XXXXXX"));
    ASSERT_TRUE(tree.isValid());
    for (const char* f : {"a/in.txt", "b/sub/f.txt", "b/g.txt", "c/in.txt", "top.txt"})
        tree.file(f);
    // The root, b and b/sub get 0755 and their files 0644 so any user can list and read them.
    ASSERT_EQ(::chmod(tree.local("").c_str(), 0755), 0);
    for (const char* f : {"b", "b/sub"})
        ASSERT_EQ(::chmod(tree.local(f).c_str(), 0755), 0);
    for (const char* f : {"b/sub/f.txt", "b/g.txt", "top.txt"})
        ASSERT_EQ(::chmod(tree.local(f).c_str(), 0644), 0);
    // a and c get mode 0: no one but root can list them.
    for (const char* f : {"a", "c"})
        ASSERT_EQ(::chmod(tree.local(f).c_str(), 0), 0);

    // Carries the child's results back as text.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child ends only through _exit, so the forked copies of the test's destructors, Tree's
    // among them, never run and never remove the tree under the parent.
    if (pid == 0) {
        ::close(pipeFds[0]);
        // As root, drops supplementary groups, then the group id, then the user id to 65534. The
        // user id goes last because after it the process could no longer change its groups. Exit
        // 90 if any step fails.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        // Exit 91 if still root, since root could read the denied folders.
        if (::geteuid() == 0)
            ::_exit(91);
        // Exit 92 if the denied folder is still readable, which would make the test prove nothing.
        if (::access(tree.local("a").c_str(), R_OK) == 0)
            ::_exit(92);
        // Failures inside the child can't reach the test, so everything goes back as text.
        QList<WalkError> errors;
        const QChar bar(QLatin1Char('|'));
        QStringList out;
        // Two walks: from the root, and from a/, b/, c/ given directly as start folders.
        out << walk(tree, {""}, true, &errors).join(bar)
            << walk(tree, {"a/", "b/", "c/"}, true, &errors).join(bar);
        // The error receiver is given here, so unreadable folders would be counted rather than
        // failing inside the child.
        ListTreeFiles(
            tree.root(), QStringLiteral("txt"),
            [&](const QStringList& files) { out << tree.relative(files).join(bar); },
            [&](const WalkError& e) { errors.append(e); });
        out << QStringLiteral("errors: %1").arg(errors.size());
        const QByteArray bytes = out.join(QLatin1Char('\n')).toUtf8();
        // Exit 93 unless every byte was written in one call.
        const bool written =
            ::write(pipeFds[1], bytes.constData(), size_t(bytes.size())) == bytes.size();
        ::_exit(written ? 0 : 93);
    }
    ::close(pipeFds[1]);
    // Reads until end of file, which comes once the child exits, because the parent closed its own
    // write end first.
    QByteArray bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Restores the modes before any assertion can return, so Tree's removal can still enter a and
    // c.
    for (const char* f : {"a", "c"})
        ::chmod(tree.local(f).c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 90) << "could not become the unprivileged user";
    ASSERT_NE(WEXITSTATUS(status), 92) << "the denied folder could still be read";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // a and c vanish from both walks, even where they were given as start folders. ListTreeFiles
    // calls for the root, b and b/sub, and no errors are reported.
    EXPECT_EQ(
        QString::fromUtf8(bytes).split(QLatin1Char('\n')),
        QStringList({"|b/|b/sub/", "b/|b/sub/", "top.txt", "b/g.txt", "b/sub/f.txt", "errors: 0"}));
}

namespace {

// What the command-line walk reports, in order: "file REL" for a file taken, "gap REL: WHY" for
// what it couldn't take ("undecodable" for a name whose bytes don't decode).
QStringList runWalk(const Tree& tree, const QString& root, const RunWalkRules& rules)
{
    QStringList events;
    // The root's local bytes, used to cut gap paths, which arrive as bytes.
    const QByteArray localRoot = QFile::encodeName(tree.root());
    WalkTreeForRun(
        root, rules,
        [&](const QString& path) {
            // A taken file, shown relative to the root.
            events << QStringLiteral("file ") + tree.relative({path}).constFirst();
        },
        [&](const WalkGap& gap) {
            QByteArray relative = gap.localPath;
            if (relative.startsWith(localRoot))
                relative = relative.mid(localRoot.size());
            // Shown as hex escapes, so names that don't decode still compare.
            QString shown;
            for (const char c : relative) {
                // Bytes from 0x80 up are shown as lower-case "\xNN" (0xff gives "\xff"); lower
                // bytes, control characters included, stay as they are.
                const uchar u = uchar(c);
                shown += u >= 0x80 ? QStringLiteral("\\x%1").arg(u, 2, 16) : QString(QChar(u));
            }
            // A gap with no error code stands for a name that doesn't decode; otherwise the code's
            // system message is shown.
            events << QStringLiteral("gap %1: %2")
                          .arg(shown, gap.error ? QString::fromStdString(gap.error.message())
                                                : QStringLiteral("undecodable"));
        });
    return events;
}

} // namespace

// The command-line walk: hidden and "~" names, odd names, links to one file, links that go
// nowhere or loop.
TEST(FolderServicesRunWalk, TakesEachFileOnceAndReportsWhatItCantTake)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    for (const char* f : {"a.csv", ".hid.csv", "~tmp.csv", ".git/config", "~old/x.csv", "B/c.csv",
                          "B/b.csv", "q?/f.csv", "tab\tdir/f.csv", "ctl\x01/f.csv", "bad\xff/f.csv",
                          "bad\xfe.csv", "~bad\xff.csv", ".git/~x/y"})
        tree.file(f);
    tree.link("0first.csv", "B/b.csv"); // met before its target: taken here
    tree.link("link-a.csv", "a.csv");   // met after its target: left out
    // A name of its own: replacing one name gives it a file of its own.
    fs::create_hard_link(tree.local("a.csv"), tree.local("B/hard.csv"));
    // A link to a folder, which is not walked, so nothing under "alias" appears here.
    tree.link("alias", "B");
    // A link to nothing is left out without a gap.
    tree.link("dangling.csv", "missing.csv");
    // Two links pointing at each other; each is reported with the too-many-levels message.
    tree.link("loop1", "loop2");
    tree.link("loop2", "loop1");

    // The expected message comes from the same std::errc, so it matches the system's wording.
    const QString loop = QString::fromStdString(
        std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
    // Root entries come in name order ignoring case, gaps among them, then the folders' files.
    // Hidden names and names starting with '~' give neither a file nor a gap, even the undecodable
    // "~bad\xff.csv". link-a.csv is left out because a.csv was taken first, and B/b.csv because
    // 0first.csv took it. Control-character and '?' names are taken here.
    const QStringList visible{"file 0first.csv",
                              "file a.csv",
                              "gap bad\\xff: undecodable",
                              "gap bad\\xfe.csv: undecodable",
                              "gap loop1: " + loop,
                              "gap loop2: " + loop,
                              "file B/c.csv",
                              "file B/hard.csv",
                              "file ctl\x01/f.csv",
                              "file q?/f.csv",
                              "file tab\tdir/f.csv"};
    // Default rules: hidden names left out and no output folder.
    EXPECT_EQ(str(runWalk(tree, tree.root(), {})), str(visible));

    QStringList withHidden = visible;
    withHidden.insert(0, QStringLiteral("file .hid.csv"));
    // .git is the first folder walked, so its config comes just before B's files; .git/~x is still
    // skipped.
    withHidden.insert(withHidden.indexOf(QStringLiteral("file B/c.csv")),
                      QStringLiteral("file .git/config"));
    // The first rule field lets hidden names in.
    EXPECT_EQ(str(runWalk(tree, tree.root(), {true, {}})), str(withHidden));

    // The root as given, without its trailing separator, still gives single separators.
    EXPECT_EQ(str(runWalk(tree, tree.root() + QStringLiteral("alias"), {})),
              "file alias/b.csv|file alias/c.csv|file alias/hard.csv");
}

// The output folder below the root is left out wherever the walk meets it, by identity; as the
// root itself it is walked (a tree cleaned in place).
TEST(FolderServicesRunWalk, LeavesTheOutputFolderOut)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    for (const char* f : {"t/a.csv", "t/out/x.csv", "t/sub/deep/y.csv", "elsewhere/z.csv"})
        tree.file(f);
    // A link into t from outside it, used as an output folder that names t/sub/deep.
    tree.link("to-deep", "t/sub/deep");

    const QString t = tree.root() + QStringLiteral("t");
    const QStringList all{"file t/a.csv", "file t/out/x.csv", "file t/sub/deep/y.csv"};
    // "t//out/" is the same folder with doubled and trailing separators. "to-deep" names
    // t/sub/deep through a link and still removes it. "t" is the root itself, so everything is
    // taken. "elsewhere" lies outside and "t/missing" does not exist; neither removes anything.
    const struct
    {
        const char* output;
        QStringList files;
    } cases[] = {
        {"t/out", {"file t/a.csv", "file t/sub/deep/y.csv"}},
        {"t//out/", {"file t/a.csv", "file t/sub/deep/y.csv"}},
        {"to-deep", {"file t/a.csv", "file t/out/x.csv"}},
        {"t", all},
        {"elsewhere", all},
        {"t/missing", all},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(runWalk(tree, t, {false, tree.root() + QString::fromUtf8(c.output)})),
                  str(c.files))
            << c.output;
}

// A folder too deep to open fails for root too: it is reported, and the walk goes on.
TEST(FolderServicesRunWalk, ReportsFoldersItCantListAndGoesOn)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.file("a/first.csv");
    tree.file("z/last.csv");
    // The too-deep chain hangs below a, beside a's own file.
    const TooDeep deep(tree.local("a"));
    ASSERT_TRUE(deep.isValid());

    const QStringList events = runWalk(tree, tree.root(), {});
    // Two files and one gap, so the walk went on past the failure.
    ASSERT_EQ(events.size(), 3) << str(events);
    EXPECT_EQ(events[0].toStdString(), "file a/first.csv");
    EXPECT_EQ(events[1].toStdString(), "file z/last.csv");
    // The gap comes last and names a path inside a's chain.
    EXPECT_TRUE(events[2].startsWith(QStringLiteral("gap a/dddd"))) << events[2].toStdString();
    EXPECT_TRUE(events[2].endsWith(QStringLiteral("d: File name too long")))
        << events[2].toStdString();
}

// A bind mount of the root inside its own tree brings the same folder back: walked once, the
// walk ends and takes each file once.
TEST(FolderServicesRunWalk, AFolderMetAgainThroughABindMountIsWalkedOnce)
{
    Tree tree;
    ASSERT_TRUE(tree.isValid());
    tree.file("t/a.csv");
    tree.file("t/sub/b.csv");
    tree.folder("t/sub/again");
    // Mounts t onto its own t/sub/again, so the walk meets t a second time.
    if (::mount(tree.local("t").c_str(), tree.local("t/sub/again").c_str(), nullptr, MS_BIND,
                nullptr) != 0)
        GTEST_SKIP() << "a bind mount needs root: " << std::strerror(errno);
    // Declared after the tree, so it is destroyed first and the mount is detached before Tree's
    // removal could walk into it.
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{tree.local("t/sub/again")};

    // Only the two real files appear, with no paths under t/sub/again.
    EXPECT_EQ(str(runWalk(tree, tree.root() + QStringLiteral("t"), {})),
              "file t/a.csv|file t/sub/b.csv");
}
