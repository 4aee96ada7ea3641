// The data-logging transport: one local stream socket to the service on the
// abstract name "Kelvro_DataLog" (plus the host's socket suffix), carrying
// NUL-terminated XML documents both ways. Every document the service sends
// is answered "<ack/>" (well-formed) or "<nak/>" (not), and each message is
// handed to the client; the client's documents go out one at a time, replies
// before them but never inside one already started. The peer must be root
// or our own user. Main thread only; nothing blocks.
#pragma once

#include <cstdint>

#include "storage/xpathdoc.h"

// Replies the ring can hold; a reply beyond them is dropped.
constexpr uint32_t DATALOGCONN_REPLY_CNT = 63;
// Reads of DATALOGCONN_READ_MAX bytes one pass makes at most.
constexpr uint32_t DATALOGCONN_READS_PER_PASS = 4;
constexpr uint32_t DATALOGCONN_READ_MAX = 2048;
// After a refused peer the next attempt waits this long.
constexpr uint32_t DATALOGCONN_REFUSED_RETRY_MS = 1000;

void DataLogInit();
void DataLogClose();
// Connects (one attempt a pass while the service is absent), or reads,
// answers and writes what is pending.
void DataLogPoll();
// Takes a copy of the document to send; false while not connected or while
// the previous one is still being written.
bool DataLogSend(const xpathdoc& doc);

// Tests see every message as it leaves for the client (null: none).
typedef void (*datalogrxhook)(xpathdoc& doc);
void DataLogSetReceiveHook(datalogrxhook pfnHook);
