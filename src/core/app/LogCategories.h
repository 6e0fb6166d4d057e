#pragma once

#include <QLoggingCategory>

// Where core code records a step that failed: the command, its result code and,
// for block transfers, the offset. Warnings are on by default; turn a category
// off or its debug output on with QT_LOGGING_RULES, e.g.
// "velantis.link.warning=false" or "velantis.dali.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLink)     // the HID link: exchanges and firmware transfers
Q_DECLARE_LOGGING_CATEGORY(lcSession)  // driver and programmer sessions: block reads and writes
Q_DECLARE_LOGGING_CATEGORY(lcDali)     // DALI gateway: transfer steps
