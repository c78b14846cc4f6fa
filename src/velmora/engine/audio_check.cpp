/*
 * Maps each AudioCheck to its tool-tip line, converted from UTF-8 to code page 936, and to its
 * JSON name.
 */
#include "velmora/engine/audio_check.h"

#include "text/codepages.h"

Text audioCheckText(AudioCheck check) {
    switch (check) {
    case AudioCheck::NotChecked:
        // NotChecked and any value outside the enum leave the switch for the empty Text below.
        break;
    case AudioCheck::Verified:
        return gbkFromUtf8("音频已校验：与 MD5 签名一致");
    case AudioCheck::NoSignature:
        return gbkFromUtf8("音频完整，但文件没有 MD5 签名，无法校验");
    case AudioCheck::NotFlac:
        return gbkFromUtf8("不是 FLAC 音频流，未校验，已按原样保存");
    case AudioCheck::Failed:
        return gbkFromUtf8("音频已损坏（无法完整解码，或与 MD5 签名不符），已按原样保存");
    }
    return Text();
}

std::string_view audioCheckName(AudioCheck check) {
    switch (check) {
    case AudioCheck::NotChecked:
        break;
    case AudioCheck::Verified:
        return "verified";
    case AudioCheck::NoSignature:
        return "no_signature";
    case AudioCheck::NotFlac:
        return "not_flac";
    case AudioCheck::Failed:
        return "failed";
    }
    // Reached by NotChecked and by any out-of-range value.
    return "not_checked";
}
