// The record events of decoding_printer (printer.h): each record decoded with the printer as
// the visitor. Included by a printer's source only, which instantiates its decoding_printer at
// its end, where its visitor functions are defined and can be inlined into the decoders' loops:
//   template class decoding_printer<text_printer>;
#pragma once

#include "logfile/record_decoder.h"
#include "report/printer.h"
#include "report/printer_batch.h"

namespace kwz {

template <typename Form>
void decoding_printer<Form>::data_record_read(std::span<const std::uint8_t> record, const data_header& header,
                                              record_place place) {
  decode_data_record(record, header, place, static_cast<Form&>(*this));
}

template <typename Form>
void decoding_printer<Form>::alarm_record_read(std::span<const std::uint8_t> record, record_place place) {
  decode_alarm_record(record, place, static_cast<Form&>(*this));
}

template <typename Form>
std::unique_ptr<record_batch> decoding_printer<Form>::make_batch() {
  return std::make_unique<printer_batch<Form>>(static_cast<const Form&>(*this));
}

template <typename Form>
void decoding_printer<Form>::write_batch(record_batch& batch) {
  static_cast<printer_batch<Form>&>(batch).write_to(out_);
}

}  // namespace kwz
