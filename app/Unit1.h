#pragma once
// The main window of the sample: three buttons that drive the Tescaro service,
// the file name to recognise, and the text box that shows the report.
//
// The client is single-threaded: the window, every handler and every call on
// the service run on the main thread, which is the COM apartment.

#include "Imports/Tescaro_Library_ComSdk_TLB.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

#include <memory>

namespace Ui {
class TForm1;
}

class TForm1 : public TForm {
    Q_OBJECT

public:
    explicit TForm1(TComponent* Owner);
    ~TForm1() override;

    // The controls, built by the layout (app/Unit1.ui); the form owns them.
    TButton* RecognizeFromFileButton;
    TMemo* ResultMemo;
    TLabel* Label1;
    TEdit* FileNameEdit;
    TButton* ScanAndRecognizeButton;
    TButton* ScannerToolButton;

    // Handlers bound by name from the layout.
    Q_INVOKABLE void RecognizeFromFileButtonClick(TObject* Sender);
    Q_INVOKABLE void ScanAndRecognizeButtonClick(TObject* Sender);
    Q_INVOKABLE void ScannerToolButtonClick(TObject* Sender);
    Q_INVOKABLE void FormCreate(TObject* Sender);
    Q_INVOKABLE void FormClose(TObject* Sender, TCloseAction& Action);

    // Rewrites ResultMemo with the report of `Result` and stores the complete
    // result as JSON in "RecognizedData.json" in the current directory. Sets
    // the thread's locale to Russian (1049) first, for good. Raises the error
    // of the step that failed; holds its own reference to `Result`.
    void ShowResults(IComRecognitionResult* Result);

private:
    std::unique_ptr<Ui::TForm1> ui_;
};

extern TForm1* Form1;

namespace Unit1 {

// The service connection: set once by FormCreate, read by the flows, released
// at the end of the program. It lives outside the window.
struct ServiceConnection {
    TComTescaroService* Service = nullptr;  // owned by Form1
    ComPtr<IComRecognizer> Recognizer;
    ComPtr<IComImageLoader> ImageLoader;
    ComPtr<IComSettingsFactory> SettingsFactory;
    ComPtr<IComScannerService> ScannerService;
};

ServiceConnection& Connection();

// The window module's end-of-program step: releases the stored references in
// the order ScannerService, SettingsFactory, ImageLoader, Recognizer, and
// forgets the component (destroyed with Form1 before this runs).
void Finalize() noexcept;

}  // namespace Unit1
