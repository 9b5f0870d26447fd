#pragma once
// The words of the line protocol between the panic alarm service and its
// desktop monitors: reply codes, command words, the keys of the settings
// reply and the fixed texts. Both ends spell them from here, so they cannot
// drift apart; how each end reads and writes lines is its own.

#include <cstdint>

namespace monitor {

// The service's clients port.
inline constexpr uint16_t kDefaultPort = 4704;

// Reply codes. 200 is the normal reply of every command; Poll answers one
// of 200-207 (201-207 are also the kinds of the events queued for a
// connection), and 208 ends the wait after a Poll's 200.
inline constexpr int kReplyOk = 200;                 // done; after Poll: nothing new, the server waits
inline constexpr int kReplyAlarm = 201;              // an alarm is in progress; text: the alarm text
inline constexpr int kReplyOwnAlarm = 202;           // the same, raised from this connection
inline constexpr int kReplySettingsChanged = 203;    // fetch the settings again (GetSettings)
inline constexpr int kReplyBackgroundChanged = 204;  // fetch the plan again (GetBackground)
inline constexpr int kReplyServerDisconnect = 205;   // leave: send Quit and close
inline constexpr int kReplyMessage = 206;            // show the text to the user
inline constexpr int kReplyObjectStatus = 207;       // text "ID=type name", then the status section as payload
inline constexpr int kReplyNewEvent = 208;           // after a Poll's 200 only: poll again
inline constexpr int kReplyTooManyConnections = 300; // refused at accept; try again later
inline constexpr int kReplyUnknownCommand = 400;     // lines: "Unknown Command" and the line itself
inline constexpr int kReplyError = 500;              // a failed command or login; text: the reason
// Codes from here on (the classes 4xx and 5xx) refuse what was asked.
inline constexpr int kFirstRefusal = 400;

// Command words, matched without regard to case; parameters follow after
// one blank.
inline constexpr char kCommandPoll[] = "Poll";
inline constexpr char kCommandQuit[] = "Quit";
inline constexpr char kCommandGetBackground[] = "GetBackground";      // 200, then the plan as payload
inline constexpr char kCommandAlarm[] = "Alarm";                      // the rest of the line is the alarm text
inline constexpr char kCommandGetSettings[] = "GetSettings";          // 200 with the settings lines below
inline constexpr char kCommandUpgrade[] = "Upgrade";                  // 200, then the monitor program as payload
inline constexpr char kCommandGetClients[] = "GetClients";            // 200, then the objects as payload
inline constexpr char kCommandDisarmPartition[] = "DisarmPartition";  // parameter: the partition's object ID

// The GetSettings reply: one "key = value" line per setting, in this order.
inline constexpr char kSettingClientsMode[] = "Clients mode";  // kClientsModeStatic or kClientsModeDynamic
inline constexpr char kSettingStationId[] = "Station ID";      // the ID to log in with next time
inline constexpr char kSettingAutoStart[] = "Auto start";
inline constexpr char kSettingConfirmNewAlarm[] = "Confirm new alarm";
inline constexpr char kSettingStopScreensaver[] = "Stop screensaver";
inline constexpr char kSettingPopupAlarms[] = "Popup alarms";
inline constexpr char kSettingAlarmSound[] = "Alarm sound";
inline constexpr char kSettingPreventExit[] = "Prevent exit";
inline constexpr char kSettingDrawingVersion[] = "Drawing version";  // decimal; -1 when not cached
// Between key and value; a value starts right after it.
inline constexpr char kSettingSeparator[] = " = ";
inline constexpr char kClientsModeStatic[] = "Static";
inline constexpr char kClientsModeDynamic[] = "Dynamic";
// The login ID with which a station is recognised by its address (Static
// clients mode).
inline constexpr char kStationIdByAddress[] = "-1";
// Booleans of the settings reply.
inline constexpr char kSettingTrue[] = "-1";
inline constexpr char kSettingFalse[] = "0";

// Fixed reply texts. The login greeting is three 200 lines: kTextHello,
// kTextVersion followed by " major.minor", kTextSendId.
inline constexpr char kTextHello[] = "Hello";
inline constexpr char kTextVersion[] = "Version";
inline constexpr char kTextSendId[] = "Send ID";
inline constexpr char kTextSendName[] = "Send name";
inline constexpr char kTextWelcome[] = "Welcome";
inline constexpr char kTextOk[] = "Ok";
inline constexpr char kTextSettingsChanged[] = "Settings changed";
inline constexpr char kTextBackgroundChanged[] = "Background changed";
inline constexpr char kTextServerDisconnect[] = "Server disconnect";
inline constexpr char kTextNewEvent[] = "New event";
inline constexpr char kTextStreamFollows[] = "Ok, binary stream follows";
inline constexpr char kTextUnknownCommand[] = "Unknown Command";
// The first line of a refused login's 500 reply; the reason follows.
inline constexpr char kTextError[] = "Error";

// Between the object ID and the type name in a 207 reply's text.
inline constexpr char kObjectStatusSeparator = '=';

}  // namespace monitor
