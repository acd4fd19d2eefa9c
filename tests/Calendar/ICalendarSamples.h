// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Pieces of calendar files as other calendar programs write them.

// New York as Thunderbird and Apple Calendar embed it.
inline constexpr const char *newYorkZone = "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
                                           "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\n"
                                           "DTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
                                           "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\n"
                                           "DTSTART:19701101T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\n"
                                           "END:VTIMEZONE\r\n";

// Berlin as calendar programs embed it.
inline constexpr const char *berlinZone = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
                                          "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
                                          "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
                                          "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
                                          "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
                                          "END:VTIMEZONE\r\n";

// New York as khal writes it: one block per change around its events, each DTSTART the local
// time after the change (03:00 for the spring change, which RFC 5545 reads with the offset from
// before it, −05:00: an hour after the real change; 01:00 for the autumn one, an hour early).
inline constexpr const char *khalNewYorkZone = "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
                                               "BEGIN:STANDARD\r\nTZNAME:EST\r\nDTSTART:20241103T010000\r\n"
                                               "TZOFFSETTO:-0500\r\nTZOFFSETFROM:-0400\r\nEND:STANDARD\r\n"
                                               "BEGIN:DAYLIGHT\r\nTZNAME:EDT\r\nDTSTART:20250309T030000\r\n"
                                               "TZOFFSETTO:-0400\r\nTZOFFSETFROM:-0500\r\nEND:DAYLIGHT\r\n"
                                               "BEGIN:STANDARD\r\nTZNAME:EST\r\nDTSTART:20251102T010000\r\n"
                                               "TZOFFSETTO:-0500\r\nTZOFFSETFROM:-0400\r\nEND:STANDARD\r\n"
                                               "END:VTIMEZONE\r\n";
