#pragma once
// The finish message of a conversion: a skinned dialog whose background picture
// carries the whole message, with one OK button. A conversion that lost a file,
// or one that read past damaged places of the disc, says so instead, over the
// same background.
#include <QFont>
#include <QRect>
#include <QString>

#include "ui/skin/skin_dialog.h"

class CMyButton;

class CMsgDlg : public CSkinDialog {
  public:
    static constexpr int kOkId = 1065;
    // The conversion has finished; the picture says it all.
    static constexpr int kConversionFinished = 0;
    // The conversion finished, but not every file is whole: detail says which
    // and why, one line each.
    static constexpr int kConversionFailed = 1;
    // Every file is whole in length, but damaged places of the disc were
    // skipped or read as zeroes: detail says how many.
    static constexpr int kConversionDamaged = 2;

    explicit CMsgDlg(QWidget* parent = nullptr, int kind = kConversionFinished,
                     const QString& detail = {});

    int Kind() const { return kind_; }
    // What the dialog says in words; empty for the picture's own message.
    QString Text() const;
    CMyButton* OkButton() const { return ok_; }

    // Whether the detail shows whole, at some size of the text.
    bool DetailFits() const;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    struct DetailLayout {
        QFont font;
        QString text;
    };
    QRect DetailArea() const;
    DetailLayout LayDetail() const;

    int kind_;
    QString detail_;
    CMyButton* ok_;
};
