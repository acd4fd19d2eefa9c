// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Canvas's request throttle: a leaky bucket per client (per access token, or per signed-in user).
// Each request first reserves an up-front cost (so parallel requests fill the bucket quickly),
// is refused while the bucket stands at or above its high-water mark, and when it ends pays its
// real cost in place of the reservation. The bucket leaks at a fixed rate, so the budget refills
// over time. "Remaining" is the high-water mark minus the level, as Canvas's
// X-Rate-Limit-Remaining header reports it.
#pragma once

#include "demo-school/DemoClock.h"

#include <map>
#include <mutex>
#include <string>

namespace demoschool {

struct ThrottleSettings {
    bool enabled = false;
    double highWater = 600;         // the bucket counts as full from this level on
    double maximum = 800;           // it never fills past this
    double outflowPerSecond = 10;   // how fast it drains
    double upFrontCost = 50;        // reserved while a request runs
    double requestCost = 1;         // what a finished request costs

    // Switched on: a bucket of `highWater` (filling up to twice that), each finished request
    // costing `requestCost`, draining `outflowPerSecond`.
    static ThrottleSettings bucket(double highWater, double requestCost, double outflowPerSecond = 10)
    {
        return {true, highWater, 2 * highWater, outflowPerSecond, 50, requestCost};
    }
};

class RequestBudget {
public:
    RequestBudget(const DemoClock &clock, ThrottleSettings settings) : m_clock(clock), m_settings(settings) {}

    struct Admission {
        bool allowed = true;
        double remaining = 0;   // after the reservation
    };
    // Reserves the up-front cost; a refused request has its reservation returned at once.
    Admission begin(const std::string &client);
    // Replaces the reservation with `cost`; returns the remaining budget.
    double finish(const std::string &client, double cost);

    ThrottleSettings settings() const;
    // New settings; every bucket starts empty (the whole budget left).
    void setSettings(ThrottleSettings settings);
    // New settings for the buckets as they stand, as when a school changes its throttle while
    // clients run: what each has spent stays spent (so a smaller bucket may be overdrawn) and
    // drains at the new rate from now on.
    void adjust(ThrottleSettings settings);

private:
    struct Bucket {
        double level = 0;
        double touched = 0;
    };
    void leak(Bucket &bucket, double now) const;

    const DemoClock &m_clock;
    mutable std::mutex m_mutex;
    ThrottleSettings m_settings;
    std::map<std::string, Bucket> m_buckets;
};

} // namespace demoschool
