#pragma once
// Output texts that several tests expect.
#include <string>

// The guillemets that frame names in many messages.
inline const std::string laquo = "\xC2\xAB", raquo = "\xC2\xBB";

// The two lines that head every "-list".
inline const std::string list_head =
    "name\t\t   size\t   type\t  start\t length\tvarsize\t   readonly  hidden\n" + std::string(75, '=') + "\n";
