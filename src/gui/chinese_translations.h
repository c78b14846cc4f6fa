// Qt's own texts in Chinese: the standard buttons and the file dialogs read like the rest of the
// programs' windows.
#pragma once

class QCoreApplication;

// Installs Qt's Chinese translations on the application; false when they are not installed.
bool installChineseQtTranslations(QCoreApplication& application);
