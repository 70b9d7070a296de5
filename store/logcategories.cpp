#include "logcategories.h"

// Info and above are written by default: the log is for the operator's
// questions after the fact (what opened, what failed), not for tracing.
Q_LOGGING_CATEGORY(lcApp, "punchkeep.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSwipe, "punchkeep.swipe", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReader, "punchkeep.reader", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "punchkeep.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMail, "punchkeep.mail", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCamera, "punchkeep.camera", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReports, "punchkeep.reports", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCentral, "punchkeep.central", QtInfoMsg)
