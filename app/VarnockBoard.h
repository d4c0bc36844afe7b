#pragma once
// The board support as the application's compile pass sees it: the two flags it keeps in step
// with the "encoder" and "usb_mode" nodes. The unit's board support stands behind it; tests give a
// recording one, and an offline run of the chain none.
class VarnockBoard {
 public:
  virtual ~VarnockBoard() = default;
  virtual void setEncoderReversed(bool reversed) = 0;
  // True while only the serial function is linked into the USB gadget.
  virtual bool usbDataMode() const = 0;
  virtual void setUsbDataMode(bool data) = 0;
};
