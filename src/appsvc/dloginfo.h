// What the data-logging service reports about itself: stand-in until the
// service-information module replaces this file.
#pragma once

#include <memory>

#include "storage/xpathdoc.h"

namespace datalog {

// A document the service sent (neither an ack nor a nak); takes it.
void OnMessage(std::unique_ptr<xpathdoc> pDoc);
// The service's dictionary follows the current locale.
void UpdateLanguage();

} // namespace datalog
