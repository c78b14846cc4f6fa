// Qt's own file dialog as both programs show it: its detail columns as wide as their titles and
// contents, so 类型 and 修改日期 are never cut short, and its dates written in Chinese.
#pragma once

class QFileDialog;
class QModelIndex;
class QString;

// Makes the dialog's detail columns fit their titles and contents, with Chinese dates. Does nothing for a
// dialog of the desktop's own (no Qt widgets inside).
void fitFileDialogColumns(QFileDialog& dialog);

// The text the dialog's details view shows in a cell of its date column: the file's time in Chinese.
// Empty for any other cell.
QString fileDialogDateText(const QModelIndex& index);
