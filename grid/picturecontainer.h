// Pictures that mini-HTML text shows: THTMLPicture keeps an image file's bytes
// (bitmap, icon, JPEG, GIF, PNG) and shows one frame of an animated GIF at a
// time; THTMLPictureCache holds the pictures made for URL sources;
// TPictureContainer names pictures for the IMG tag; THTMLImage is a control
// that shows one picture; TDownLoadThread fetches a web picture beside the
// user-interface thread.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/streams.h"
#include "platform/core/thread.h"
#include "platform/gui/customctrl.h"
#include "platform/gui/pictures.h"

class TDownLoadThread;

using TDownloadProgressEvent = std::function<void(TObject* Sender, uint32_t Progress, uint32_t ProgressMax)>;
using TDownloadCancelEvent = std::function<void(TObject* Sender, bool& Cancel)>;
using TDownloadCompleteEvent = std::function<void(TObject* Sender)>;
using TDownloadErrorEvent = std::function<void(TObject* Sender, const AnsiString& Err)>;

class THTMLPicture : public TGraphic {
 public:
  THTMLPicture();
  ~THTMLPicture() override;

  void LoadFromFile(const AnsiString& FileName);
  void LoadFromStream(TStream* Stream) override;
  void LoadFromResourceName(void* Instance, const AnsiString& ResName);
  void LoadFromResourceID(void* Instance, int ResID);
  void LoadFromURL(const AnsiString& url);
  void ReadData(TStream* Stream);
  void SaveToStream(TStream* Stream) override;
  void WriteData(TStream* Stream);
  void Assign(const TObject* Source);

  bool Empty() const override { return empty_; }
  // A picture takes its size from its data.
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  QImage ToImage() const override { return picture_; }
  int Width() const override { return GetWidth(); }
  int Height() const override { return GetHeight(); }
  int GetWidth() const;
  int GetHeight() const;
  int GetMaxWidth() const;
  int GetMaxHeight() const;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  bool IsGIFFile() const;
  int GetFrameCount();
  int GetFrameTime(int i);
  int Frame() const { return frame_; }
  void SetFrame(int value);
  int FrameCount() { return GetFrameCount(); }
  void FrameNext();
  void FramePrev();
  bool Step();

  bool Stretch() const { return stretch_; }
  void SetStretch(bool value) { stretch_ = value; }
  const AnsiString& URL() const { return url_; }
  bool Asynch() const { return asynch_; }
  void SetAsynch(bool value) { asynch_ = value; }
  bool Busy() const { return busy_; }
  int LogPixX() const { return logPixX_; }
  int LogPixY() const { return logPixY_; }
  void SetLogPix(int x, int y);

  // Where the current frame lies in the GIF's logical screen.
  int FrameXPos() const { return frameXPos_; }
  int FrameYPos() const { return frameYPos_; }
  int FrameXSize() const { return frameXSize_; }
  int FrameYSize() const { return frameYSize_; }
  // The picture object of the current frame (a null image without one).
  const QImage& Picture() const { return picture_; }

  void DownLoadProgress(uint32_t Progress, uint32_t ProgressMax);
  // The cancel handler writes its answer into the bool it is given by reference.
  void DownLoadCancel(bool& Cancel);
  void DownLoadComplete();
  void DownLoadError(const AnsiString& Err);

  // Each handler is a std::function; an unset one is empty and throws std::bad_function_call if
  // called, so it must be tested before it is invoked.
  TNotifyEvent OnFrameChange;
  TDownloadProgressEvent OnDownLoadProgress;
  TDownloadCancelEvent OnDownLoadCancel;
  TDownloadCompleteEvent OnDownLoadComplete;
  // Receives the error text of a failed download.
  TDownloadErrorEvent OnDownLoadError;

 private:
  // The thread calls the private DownloadFinished, and the picture may read the thread's members,
  // since TDownLoadThread also names THTMLPicture a friend.
  friend class TDownLoadThread;
  void LoadPicture();
  // The notify flag says whether this load should report to the handlers.
  void LoadBytes(TStream* Stream, bool notify);
  // The bytes come by value, so the picture gets its own buffer, separate from the one the thread
  // filled.
  void DownloadFinished(std::vector<uint8_t> bytes, const AnsiString& error);

  // The whole image file is kept here as read, so it can be saved back or decoded again; it is
  // mutable so that const members can read it.
  mutable TMemoryStream data_;
  bool empty_ = true;
  // QImage is implicitly shared, so ToImage hands out a cheap copy that does not change when a
  // later frame replaces this one.
  QImage picture_;
  // Set together through SetLogPix; both start at 96.
  int logPixX_ = 96, logPixY_ = 96;
  bool stretch_ = false;
  // Frame(), SetFrame, FrameNext and FramePrev all work on this value, which starts at 1.
  int frame_ = 1;
  int frameCount_ = -1;
  // Kept as uint16_t because a GIF stores positions and sizes in 16 bits; the accessors widen them
  // to int.
  uint16_t frameXPos_ = 0, frameYPos_ = 0, frameXSize_ = 0, frameYSize_ = 0;
  // The logical screen the frame positions are measured in.
  uint16_t screenWidth_ = 0, screenHeight_ = 0;
  int nextFrameTime_ = -1;
  int ticks_ = -1;
  // url_ is what URL() reports; downloadUrl_ is kept apart from it.
  AnsiString url_, downloadUrl_;
  bool asynch_ = true;
  bool busy_ = false;
  // Not owned: the thread frees itself when done.
  TDownLoadThread* thread_ = nullptr;
};

class THTMLPictureCache : public TObject {
 public:
  ~THTMLPictureCache() override;
  // The cache keeps ownership through items_; the returned pointer stays valid only as long as the
  // cache holds that entry.
  THTMLPicture* AddPicture();
  THTMLPicture* FindPicture(const AnsiString& url) const;
  int Count() const { return static_cast<int>(items_.size()); }
  THTMLPicture* GetPicture(int i) const;
  void SetPicture(int i, THTMLPicture* p);
  void ClearPictures();
  bool Animate();

 private:
  // Each entry owns its picture, so destroying the cache destroys every picture in it.
  std::vector<std::unique_ptr<THTMLPicture>> items_;
};

class TPictureCollection;

class TPictureItem : public TObject {
 public:
  explicit TPictureItem(TPictureCollection* collection);
  ~TPictureItem() override;
  // Non-owning; the item frees its picture when it is destroyed.
  THTMLPicture* Picture() const { return picture_.get(); }
  void SetPicture(THTMLPicture* value);
  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& value) { name_ = value; }
  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }
  TPictureCollection* Collection() const { return collection_; }
  void Assign(const TPictureItem& other);

 private:
  // Back pointer given at construction; the item does not own its collection.
  TPictureCollection* collection_;
  std::unique_ptr<THTMLPicture> picture_;
  AnsiString name_;
  // Starts at 0 and is changed only through SetTag.
  int tag_ = 0;
};

class TPictureContainer;

class TPictureCollection : public TObject {
 public:
  explicit TPictureCollection(TPictureContainer* owner) : owner_(owner) {}
  TPictureItem* Add();
  TPictureItem* Insert(int index);
  int Count() const { return static_cast<int>(items_.size()); }
  TPictureItem* GetItem(int index) const;
  void SetItem(int index, const TPictureItem* value);
  // Same result as GetItem.
  TPictureItem* Items(int index) const { return GetItem(index); }
  TPictureContainer* GetOwner() const { return owner_; }
  // Destroys every item and, through each item's unique_ptr, its picture, so any TPictureItem or
  // THTMLPicture pointer taken earlier dangles afterwards.
  void Clear() { items_.clear(); }
  void Delete(int index);
  void Assign(const TPictureCollection& other);
  bool Animate();

 private:
  // Not owned; reported by GetOwner.
  TPictureContainer* owner_;
  std::vector<std::unique_ptr<TPictureItem>> items_;
};

class TPictureContainer : public TComponent {
 public:
  explicit TPictureContainer(TComponent* AOwner);
  ~TPictureContainer() override;
  TPictureCollection* Items() const { return items_.get(); }
  void SetItems(const TPictureCollection* value);
  // The picture of the first item whose upper-cased name equals name.
  THTMLPicture* FindPicture(const AnsiString& name) const;

 private:
  // The container owns its collection; Items() returns a non-owning pointer to it.
  std::unique_ptr<TPictureCollection> items_;
};

// The seven placements THTMLImage keeps in position_.
enum TPicturePosition { bpTopLeft, bpTopRight, bpBottomLeft, bpBottomRight, bpCenter, bpTiled, bpStretched };

class THTMLImage : public TGraphicControl {
 public:
  explicit THTMLImage(TComponent* AOwner);
  ~THTMLImage() override;
  THTMLPicture* HTMLPicture() const { return picture_.get(); }
  void SetHTMLPicture(THTMLPicture* value);
  TPicturePosition PicturePosition() const { return position_; }
  void SetPicturePosition(TPicturePosition value);
  void Loaded();

  TDownloadProgressEvent OnDownLoadProgress;
  TDownloadCancelEvent OnDownLoadCancel;
  TDownloadCompleteEvent OnDownLoadComplete;
  TDownloadErrorEvent OnDownLoadError;

 protected:
  void Paint() override;

 private:
  // The control owns the picture it shows.
  std::unique_ptr<THTMLPicture> picture_;
  // A new control places its picture at the top left.
  TPicturePosition position_ = bpTopLeft;
};

// Fetches the picture's download URL ("http://host[:port]/path") and hands
// the bytes, progress, cancel questions and the outcome to the picture on the
// user-interface thread. Frees itself when done.
class TDownLoadThread : public TThread {
 public:
  explicit TDownLoadThread(THTMLPicture* picture);
  ~TDownLoadThread() override;

 protected:
  void Execute() override;

 private:
  friend class THTMLPicture;
  // Not owned; the picture records the thread in thread_, and neither frees the other.
  THTMLPicture* picture_;
  AnsiString url_;
};
