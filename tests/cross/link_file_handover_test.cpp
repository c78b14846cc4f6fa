// Krastel's link file is what Velmora imports: every link Krastel finds becomes one task row.
#include "common/sites.h"
#include "fixtures/loopback_server.h"
#include "fixtures/temp_folder.h"
#include "krastel/engine/scan_page.h"
#include "velmora/engine/link_file.h"
#include "velmora/engine/song_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// A scan window whose link box and save path return fixed texts and whose messages are dropped, so
// runScan runs without any input.
class SavedScan : public ScanWindow {
  public:
    SavedScan(Text link, Text path) : link_(std::move(link)), path_(std::move(path)) {}
    Text linkBoxText() override { return link_; }
    Text savePathText() override { return path_; }
    void showMessage(const Text&, const Text&) override {}

  private:
    Text link_;
    Text path_;
};

TEST(LinkFileHandover, VelmoraImportsOneRowPerLinkKrastelFound) {
    // Song 5 appears twice, and the test expects one row per link, so the link file keeps
    // duplicates and page order.
    const std::vector<int> songs{1973002, 5, 5, 28441, 2147483};
    std::string page = "<html><body><ul>\r\n";
    for (const int song : songs) {
        // The page has relative /song/N links and CRLF line ends, and each link must come back as
        // songPagePrefix() followed by the number.
        page += "<li><a href=\"/song/" + std::to_string(song) + "\" target=\"_blank\">歌曲</a></li>\r\n";
    }
    page += "</ul></body></html>";
    loopback::Server site;
    site.on("GET", "/album/7", [&page](const loopback::Request&) {
        return loopback::Reply::ok(page, "text/html; charset=utf-8");
    });

    const TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const Text path = folder.file("links.txt");
    SavedScan window(site.url("/album/7"), path);
    runScan(window);

    const LinkFileRead read = readLinkFile(path);
    ASSERT_EQ(read.refusal, LinkFileRefusal::None);
    ASSERT_EQ(read.lines.size(), songs.size());
    // Rows are numbered from 1 in file order, so row 1 holds songPagePrefix() + "1973002".
    // songNumberOf must recover 1973002 from that link.
    for (std::size_t i = 0; i < read.lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.lines[i].number, static_cast<int>(i + 1));
        EXPECT_EQ(read.lines[i].link, songPagePrefix() + std::to_string(songs[i]));
        EXPECT_EQ(songNumberOf(read.lines[i].link), songs[i]);
    }
}

} // namespace
