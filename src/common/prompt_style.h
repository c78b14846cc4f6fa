// The integers of the prompt interface (MessageBox_Show): the answers it gives and the looks the
// programs ask for. Both the programs and the Message module read them from here.
#pragma once

namespace prompt {

// Answers.
inline constexpr int kAccepted = 5; // the accept button (确定 or 是)
inline constexpr int kRefused = 6;  // the refuse button (取消 or 否)

// A prompt's look: its icon, its buttons and which of them is the default.
struct Style {
    int icon;          // 0 information, 1 question, 2 warning, 3 error, other: none
    int buttons;       // 0 one acknowledge button; 1 yes and no; 2 OK and cancel
    int defaultButton; // 1 the accept button, 0 the refuse button (when there is one)
};

inline constexpr Style kUpdate{2, 1, 0};        // warning, yes and no, no by default
inline constexpr Style kDisclaimer{0, 0, 1};    // information, one button
inline constexpr Style kCompletion{1, 1, 1};    // question, yes and no, yes by default
inline constexpr Style kNotice{0, 0, 1};        // a short word from the window: information, one button
inline constexpr Style kError{3, 0, 1};         // something could not be done: error, one button
inline constexpr Style kCloseQuestion{2, 1, 0}; // closing during a run: warning, yes and no, no by default

} // namespace prompt
