#pragma once
// Copying between query results or blobs and binary buffers.

#include <string>

#include "BufferProtocol.h"
#include "FbQuery.h"
#include "Variant.h"

// Writes the executed Query's rows: Integer row count (back-filled), Integer
// field count, then each row's values as Variants in field order. A statement
// other than a select contributes its RETURNING row.
void QueryToProtocol(plat::FbQuery& query, TBufferProtocol& buffer);

// The whole buffer, from position 0, as the blob parameter Param; the
// buffer's position ends at its end.
void ProtocolToBlob(TBufferProtocol& buffer, plat::FbQuery& query, const std::string& param);

// Appends the blob value's bytes (a field read with FbQuery::Field) at the
// buffer's position, without a size, and rewinds the buffer to 0.
void BlobToProtocol(TBufferProtocol& buffer, const Variant& blob);
