/*
 * Defines three logging categories, each printing warnings and above by default.
 */
#include "core/app/LogCategories.h"

Q_LOGGING_CATEGORY(lcLink, "velantis.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "velantis.session", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDali, "velantis.dali", QtWarningMsg)
