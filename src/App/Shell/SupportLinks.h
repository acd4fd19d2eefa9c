// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QUrl>

// The maker's support addresses, reached from the Help menu and the settings screen alike.
namespace SupportLinks {

// "mailto:" the support mailbox, with the subject "Vemparisto Feedback".
QUrl feedbackMail();
// The privacy-policy page (https, path "/privacy").
QUrl privacyPolicy();

// Hand each address to the desktop (mail program, browser). When it cannot, the shared
// OpenProblem, which the main window shows, says so and offers to copy the address.
void openFeedbackMail();
void openPrivacyPolicy();

} // namespace SupportLinks
