/*
 * Builds the fixed list of demo songs and answers lookups into it. makeCatalogue fills album 1
 * with twelve songs and album 2 with two, and gives each song with verses LRC lyrics from lrc.
 * demoCatalogue keeps the result in a function-local static, so the pointers that findDemoSong and
 * demoAlbum hand out stay valid for the rest of the program.
 */
#include "catalogue.h"

#include <algorithm>
#include <cstdio>

namespace {

// A lyrics text with a header and one timed line per verse, half a second apart. Lyrics avoid '%'
// because the downloader decodes URL escapes in them.
std::string lrc(const std::string& title, const std::string& artist, const std::vector<std::string>& verses) {
    std::string text = "[ti:" + title + "]\n[ar:" + artist + "]\n[al:演示专辑]\n";
    int hundredths = 0;
    for (const auto& verse : verses) {
        // Each verse starts 50 hundredths after the previous one. For the third verse, hundredths
        // is 100, so seconds is 1 and the stamp reads "[00:01.00]".
        const int seconds = hundredths / 100;
        char stamp[16];
        // The stamp is ten characters plus the terminator, which fits in 16 for any minute count
        // under 100.
        std::snprintf(stamp, sizeof stamp, "[%02d:%02d.%02d]", seconds / 60, seconds % 60, hundredths % 100);
        text += stamp + verse + "\n";
        hundredths += 50;
    }
    return text;
}

std::vector<DemoSong> makeCatalogue() {
    // Notes of a major triad over a root, so every song sounds a little different.
    auto triad = [](double root) { return std::vector<double>{root, root * 1.25992, root * 1.49831}; };
    std::vector<DemoSong> songs = {
        {101, "春日序曲", "演示乐队", "", true, triad(261.63), 1, false},
        {102, "夏夜的风", "林晓", "", true, triad(293.66), 1, false},
        {103, "秋叶", "演示乐队", "", true, triad(329.63), 1, false},
        {104, "冬雪", "王一", "", true, triad(349.23), 1, false},
        {105, "Morning Light", "Demo Trio", "", true, triad(392.00), 1, false},
        {106, "你在哪里?", "林晓", "", true, triad(440.00), 1, false},
        {107, "左/右", "王一", "", true, triad(493.88), 1, false},
        {108, "他说\"再见\"", "演示乐队", "", true, triad(523.25), 1, false},
        {109, "丢失的旋律", "无名氏", "", false, triad(587.33), 1, false},
        {110, "无词曲", "Demo Trio", "", true, triad(659.25), 1, false},
        {111, "星空", "林晓", "", true, triad(698.46), 1, false},
        {112, "归途", "演示乐队", "", true, triad(783.99), 1, false},
    };
    const std::vector<std::vector<std::string>> verses = {
        {"春风吹过山岗", "花开满了小路"},
        {"夏夜的风轻轻吹", "萤火虫在飞"},
        {"一片秋叶落下", "带走了夏天"},
        {"冬雪覆盖大地", "炉火温暖你我"},
        {"Morning light on the hill", "we sing along"},
        {"你在哪里?", "我在等你回来"},
        {"向左走/向右走", "终会再相遇"},
        {"他说\"再见\"", "然后转身离开"},
        {"这首歌听不到了", "只剩下歌词"},
        {},
        {"满天的星星", "照亮回家的路"},
        {"踏上归途", "故乡就在前方"},
    };
    for (std::size_t i = 0; i < songs.size(); ++i) {
        // Songs and verses are paired by index, so verses needs an entry for each of the twelve
        // songs. The empty entry leaves song 110's lyrics empty, which means it has no lyrics.
        if (!verses[i].empty()) {
            songs[i].lyrics = lrc(songs[i].name, songs[i].artist, verses[i]);
        }
    }
    // The second album shows what a download whose audio is not what its encoder wrote looks like.
    DemoSong damaged{201, "破损的唱片", "演示乐队", "", true, triad(880.00), 2, true};
    damaged.lyrics = lrc(damaged.name, damaged.artist, {"这张唱片有一道划痕", "声音已经不完整"});
    DemoSong whole{202, "完好的唱片", "林晓", "", true, triad(987.77), 2, false};
    whole.lyrics = lrc(whole.name, whole.artist, {"这一张完好无损", "每个音都在"});
    // These are appended after the album 1 songs, so catalogue order keeps album 1 first.
    songs.push_back(std::move(damaged));
    songs.push_back(std::move(whole));
    return songs;
}

} // namespace

const std::vector<DemoSong>& demoCatalogue() {
    // The catalogue is built once, on first call, even if several server threads make that first
    // call at once.
    static const std::vector<DemoSong> songs = makeCatalogue();
    return songs;
}

const DemoSong* findDemoSong(int number) {
    const auto& songs = demoCatalogue();
    auto it =
        std::find_if(songs.begin(), songs.end(), [number](const DemoSong& s) { return s.number == number; });
    // Any number not in the catalogue, such as 0 or 150, gives null.
    return it == songs.end() ? nullptr : &*it;
}

std::vector<const DemoSong*> demoAlbum(int album) {
    std::vector<const DemoSong*> listed;
    for (const DemoSong& song : demoCatalogue()) {
        // An album number other than 1 or 2 yields an empty list.
        if (song.album == album) {
            listed.push_back(&song);
        }
    }
    return listed;
}
