package workshop;

import java.util.function.Supplier;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIDDError;
import tolv22.errors.GDIError;
import tolv22.errors.GDIErrorHolder;

/**
 * The lines of a run, each led by the device's name, and the first step
 * that failed. A failed step ends the part of the run it belongs to by
 * throwing {@link Failed}; the cleanup steps after it still run.
 */
public final class StepRun {
  /** Ends the measurement steps after a failed one. */
  public static final class Failed extends RuntimeException {
    private static final long serialVersionUID = 1L;

    Failed(String step) {
      super(step, null, false, false);
    }
  }

  private final String m_Device;
  private String m_FailedStep;

  public StepRun(String device) {
    m_Device = device;
  }

  /** Prints "<device>: <text>" as one line. */
  public void print(String format, Object... arguments) {
    System.out.println(m_Device + ": " + String.format(java.util.Locale.ROOT, format, arguments));
    System.out.flush();
  }

  /** A call of the binding that takes an error holder, with a result. */
  @FunctionalInterface
  public interface Recorded<T> {
    T call(GDIErrorHolder record);
  }

  /** A call of the binding that takes an error holder, without a result. */
  @FunctionalInterface
  public interface RecordedAction {
    void call(GDIErrorHolder record);
  }

  /** Runs a call of the binding; a thrown error of the coordinator or the driver fails the step. */
  public <T> T step(String step, Supplier<T> call) {
    return step(step, null, call);
  }

  /** The same for a call without a result. */
  public void step(String step, Runnable call) {
    step(step, null, () -> {
      call.run();
      return Boolean.TRUE;
    });
  }

  /**
   * Runs a call that takes an error holder, given here. The holder receives
   * the call's error record whatever the result, so a failure of the
   * coordinator's own (a library that does not load, a description that
   * does not parse) is printed with the record's text, as a driver's error
   * is.
   */
  public <T> T step(String step, Recorded<T> call) {
    GDIErrorHolder record = new GDIErrorHolder();
    return step(step, record, () -> call.call(record));
  }

  /** The same for a call without a result. */
  public void perform(String step, RecordedAction call) {
    step(step, record -> {
      call.call(record);
      return Boolean.TRUE;
    });
  }

  /** Runs a step whose failure is noted but does not end the run (the cleanup). */
  public void cleanup(String step, Runnable call) {
    try {
      step(step, call);
    } catch (Failed failed) {
      // Noted by step(); the next cleanup step runs all the same.
    }
  }

  /** The same for a call that takes an error holder. */
  public void cleanup(String step, RecordedAction call) {
    try {
      perform(step, call);
    } catch (Failed failed) {
      // Noted by step(); the next cleanup step runs all the same.
    }
  }

  /** A failure found by the program itself (a value out of its range). */
  public void check(String step, boolean passed, String why) {
    if (!passed) {
      fail(step, why);
      throw new Failed(step);
    }
  }

  public boolean failed() {
    return m_FailedStep != null;
  }

  public String failedStep() {
    return m_FailedStep;
  }

  /**
   * "-1008 (qualifier q, grade g, code c) "text"" of a driver's error: the
   * coordinator's result and the driver's error record, as the C++ example
   * prints them.
   */
  public static String describe(GDIDDError error) {
    return String.format(java.util.Locale.ROOT, "%d (qualifier %d, grade %d, code %d) \"%s\"", error.getErrorCode(),
        error.getQual(), error.getGrade(), error.getCode(), error.getText());
  }

  /**
   * "-1000 "text"" of a coordinator's error: its result, and the text of
   * the error record when the call took one and the coordinator left a
   * text in it.
   */
  public static String describe(GDICOError error, GDIErrorHolder record) {
    String text = record != null ? record.getText() : null;
    return error.getErrorCode() + (text != null && !text.isEmpty() ? " \"" + text + "\"" : "");
  }

  private <T> T step(String step, GDIErrorHolder record, Supplier<T> call) {
    try {
      return call.get();
    } catch (GDIDDError error) {
      fail(step, describe(error));
    } catch (GDICOError error) {
      fail(step, describe(error, record));
    } catch (GDIError error) {
      fail(step, error.getMessage());
    }
    throw new Failed(step);
  }

  private void fail(String step, String why) {
    print("step \"%s\" failed: %s", step, why);
    if (m_FailedStep == null) {
      m_FailedStep = step;
    }
  }
}
