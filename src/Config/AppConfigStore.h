// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct CanvasInstitution;

// Which school's Canvas the application talks to: its address and its name, kept in the
// defaults store so that they survive a restart.
//
// The published `canvasBaseURL` keeps the text as it was set (the school picker shows it); the
// stored form is normalised, and every REST client made later reads that stored form through
// `currentBaseURL()`.
class AppConfigStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString canvasBaseURL READ canvasBaseURL WRITE setCanvasBaseURL NOTIFY canvasBaseURLChanged)
    Q_PROPERTY(QString canvasInstitutionName READ canvasInstitutionName WRITE setCanvasInstitutionName
                   NOTIFY canvasInstitutionNameChanged)
public:
    static inline const QString baseURLKey = QStringLiteral("com.vemparisto.canvas.baseURL");
    static inline const QString institutionNameKey = QStringLiteral("com.vemparisto.canvas.institutionName");
    // Overrides the built-in default school address (the run script points it at the demo school).
    static inline const char *defaultSchoolEnvironmentVariable = "VEMPARISTO_DEFAULT_SCHOOL_URL";

    static AppConfigStore &shared();
    // Drops the shared instance so the next `shared()` starts from the current defaults store.
    static void resetSharedForTesting();

    explicit AppConfigStore(QObject *parent = nullptr);

    QString canvasBaseURL() const { return m_canvasBaseURL; }
    QString canvasInstitutionName() const { return m_canvasInstitutionName; }
    void setCanvasBaseURL(const QString &address);
    void setCanvasInstitutionName(const QString &name);

    void selectInstitution(const CanvasInstitution &institution);
    void saveBaseURL(const QString &address);
    void saveInstitutionName();

    // The stored school address, or the built-in default. Reads the defaults store on every call
    // (any thread) and never looks at the shared instance.
    static QString currentBaseURL();
    static QString defaultBaseURL();

    // The stored form of a typed address: trimmed, "https://" put before a bare host, one trailing
    // "/" removed, and plain http kept only for loopback hosts.
    static QString normalizedBaseURL(const QString &address);
    // "http://" becomes "https://" unless the host is a loopback host.
    static QString withSecureScheme(const QString &address);

Q_SIGNALS:
    void canvasBaseURLChanged();
    void canvasInstitutionNameChanged();

private:
    QString m_canvasBaseURL;
    QString m_canvasInstitutionName;
};
