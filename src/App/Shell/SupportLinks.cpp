// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/SupportLinks.h"

#include "Platform/Log.h"
#include "Platform/OpenProblem.h"

VEMPARISTO_LOG_CATEGORY(lcSupportLinks, "com.vemparisto.app", "Support")

namespace SupportLinks {

namespace {

void open(const QUrl &address, const char *what)
{
    // When the desktop cannot open the address, only a warning is logged here, naming what failed,
    // for example "Couldn't open the privacy policy".
    if (!OpenProblem::shared().openUrl(address))
        qCWarning(lcSupportLinks).noquote() << "⚠️ [Support] Couldn't open the" << what;
}

} // namespace

QUrl feedbackMail()
{
    // The "%20" in the query is a percent-encoded space in the mail subject.
    return QUrl(QStringLiteral("mailto:support@vemparisto.com?subject=Vemparisto%20Feedback"));
}

QUrl privacyPolicy()
{
    return QUrl(QStringLiteral("https://vemparisto.com/privacy"));
}

void openFeedbackMail()
{
    open(feedbackMail(), "feedback mail");
}

void openPrivacyPolicy()
{
    open(privacyPolicy(), "privacy policy");
}

} // namespace SupportLinks
