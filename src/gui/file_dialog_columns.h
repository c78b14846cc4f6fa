// Qt's own file dialog as both programs show it: its detail columns as wide as their titles and
// contents, so 类型 and 修改日期 are never cut short.
#pragma once

class QFileDialog;

// Makes the dialog's detail columns fit their titles and contents. Does nothing for a dialog of the
// desktop's own (no Qt widgets inside).
void fitFileDialogColumns(QFileDialog& dialog);
