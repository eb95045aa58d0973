/*
 * Supplies the helper's identity in two separate forms: constants for the running program and a
 * property list embedded as text. builtIn() does not parse the list, so a change of identifier or
 * version has to be made in both places.
 */
#include "helper/helper_info.h"

namespace qox::helper {

namespace {

// Kept in its own section, as privileged-helper installation expects the list inside the
// executable. The client requirement names the main application's identifier; the team is a
// build setting.
#ifndef QOX_DEVELOPER_TEAM
#define QOX_DEVELOPER_TEAM "TEAMID"
#endif
// The raw string is closed around QOX_DEVELOPER_TEAM so that adjacent literals join, which means
// the macro must expand to a quoted string; the default gives subject.OU] = "TEAMID". The used
// attribute keeps the array in the executable even if no code refers to it.
__attribute__((section(".qox_info_plist"), used)) const char kInfoPlist[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.qox.vpn.mac.helpertool</string>
	<key>CFBundleInfoDictionaryVersion</key>
	<string>6.0</string>
	<key>CFBundleName</key>
	<string>com.qox.vpn.mac.helpertool</string>
	<key>CFBundleShortVersionString</key>
	<string>1.0.0</string>
	<key>CFBundleVersion</key>
	<string>1</string>
	<key>SMAuthorizedClients</key>
	<array>
		<string>anchor apple generic and identifier "com.qox.vpn.mac" and (certificate leaf[field.1.2.840.113635.100.6.1.9] /* exists */ or certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] = ")" QOX_DEVELOPER_TEAM
    R"(")</string>
		<string>anchor apple generic and identifier "com.qox.vpn.mac" and (certificate leaf[field.1.2.840.113635.100.6.1.9] /* exists */ or certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] = ")" QOX_DEVELOPER_TEAM
    R"(")</string>
	</array>
</dict>
</plist>
)";

}  // namespace

HelperInfo HelperInfo::builtIn() {
    return HelperInfo{std::string(kHelperMachServiceName), std::string("1.0.0")};
}

std::string_view HelperInfo::infoPropertyList() {
    // The view ends before the terminating NUL and points at static storage, so it stays valid for
    // the whole run.
    return kInfoPlist;
}

}  // namespace qox::helper
