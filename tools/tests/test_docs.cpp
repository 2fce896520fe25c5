// The links of README.md and docs/*.md: every relative link names a file of the source tree
// and, with a #fragment, a heading of that file (by the anchor a Markdown renderer gives it).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The anchor of a heading: lower case, every character but letters, digits, blanks, '-' and
// '_' dropped, blanks turned into '-'; a repeated anchor gets "-1", "-2", ...
std::set<std::string> Anchors(const std::string& markdown) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    bool fenced = false;
    for (const std::string& line : Lines(markdown)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        size_t at = line.find_first_not_of('#');
        if (at == std::string::npos || line[at] != ' ') continue;
        std::string slug;
        for (char c : line.substr(at + 1)) {
            const auto u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80)
                slug += static_cast<char>(std::tolower(u));
            else if (c == ' ')
                slug += '-';
        }
        const int n = seen[slug]++;
        anchors.insert(n == 0 ? slug : slug + "-" + std::to_string(n));
    }
    return anchors;
}

// The targets of the inline links [text](target) of a file, outside code spans and fences.
std::vector<std::string> Targets(const std::string& markdown) {
    std::vector<std::string> targets;
    bool fenced = false;
    for (const std::string& line : Lines(markdown)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced) continue;
        std::string text;
        bool code = false;
        for (char c : line) {
            if (c == '`') code = !code;
            else if (!code) text += c;
        }
        for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
            const size_t end = text.find(')', at + 2);
            if (end != std::string::npos) targets.push_back(text.substr(at + 2, end - at - 2));
        }
    }
    return targets;
}

// Every broken link of the Markdown files given, as "file: target (why)".
std::vector<std::string> BrokenLinks(const std::vector<fs::path>& files) {
    std::vector<std::string> broken;
    for (const fs::path& file : files) {
        for (const std::string& target : Targets(ReadText(file))) {
            if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
            const size_t hash = target.find('#');
            const std::string path = target.substr(0, hash);
            const fs::path resolved = path.empty() ? file : file.parent_path() / path;
            const std::string where = file.filename().string() + ": " + target;
            if (!fs::exists(resolved)) {
                broken.push_back(where + " (no such file)");
            } else if (hash != std::string::npos) {
                const std::string fragment = target.substr(hash + 1);
                if (resolved.extension() != ".md" || !Anchors(ReadText(resolved)).count(fragment))
                    broken.push_back(where + " (no such heading)");
            }
        }
    }
    return broken;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& item : items) s += item + "\n";
    return s;
}

TEST(Docs, LinksResolve) {
    const fs::path source = TABRIX_SOURCE_DIR;
    std::vector<fs::path> files{source / "README.md"};
    if (fs::is_directory(source / "docs"))
        for (const auto& entry : fs::directory_iterator(source / "docs"))
            if (entry.path().extension() == ".md") files.push_back(entry.path());
    size_t links = 0;
    for (const fs::path& file : files) links += Targets(ReadText(file)).size();
    EXPECT_GT(links, 0u);
    EXPECT_EQ(Joined(BrokenLinks(files)), "");
}

// The check itself on a small tree: it finds a missing file and a missing heading, and takes
// anchors with punctuation, repeats, code spans and the file's own headings as a renderer does.
TEST(Docs, LinkCheckFindsWhatIsBroken) {
    std::string tmpl = (fs::temp_directory_path() / "tabrix_docs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    fs::create_directory(dir / "docs");
    std::ofstream(dir / "docs" / "a.md") << "# A file\n\n## Locks and concurrency\n\n## Notes\n\n## Notes\n"
                                          "\n```\n## Not a heading\n```\n";
    std::ofstream(dir / "README.md")
        << "[a](docs/a.md) [b](docs/a.md#locks-and-concurrency) [c](docs/a.md#notes-1)\n"
           "[d](docs/b.md) [e](docs/a.md#missing) `[f](docs/none.md)` [g](https://example.org/x)\n"
           "[h](docs/a.md#not-a-heading) [i](#top)\n\n# Top\n";
    const std::vector<std::string> broken = BrokenLinks({dir / "README.md", dir / "docs" / "a.md"});
    std::error_code ec;
    fs::remove_all(dir, ec);
    EXPECT_EQ(Joined(broken),
              "README.md: docs/b.md (no such file)\n"
              "README.md: docs/a.md#missing (no such heading)\n"
              "README.md: docs/a.md#not-a-heading (no such heading)\n");
}

}  // namespace
