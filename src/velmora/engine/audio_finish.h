// The last step of a song's audio transfer, before the file takes its name: every file is checked
// against its signature, and a FLAC file gets the song's tags when the run asks for them.
#pragma once

#include "audio/flac_file.h"
#include "base/bytes.h"
#include "net/http_download.h"
#include "velmora/engine/audio_check.h"

#include <optional>

// The tags a song's file carries: its name and artist as the service gave them and, when they were
// fetched, its lyrics (texts in code page 936 or GB18030, as the engine keeps them).
audio::FlacTags songTags(const Text& songName, const Text& artistName, const Text* lyrics);

// The finishing step of the download. Writes what the check found to check, which must outlive the
// download. Damaged audio fails the download with AudioDamaged but keeps the file as served (a
// resumed one is fetched again whole first); tags (none: not asked for) go into FLAC files that are
// not damaged; anything else is left as served.
net::DownloadFinish audioFinisher(std::optional<audio::FlacTags> tags, AudioCheck& check);
